#include "http/status.hpp"

#include <boost/beast/http/status.hpp>

namespace http {

std::string_view reason_phrase(long code) {
  namespace bh = boost::beast::http;
  // Beast's table ends at 999 and says "<unknown-status>" for codes it lacks.
  if (code < 0 || code > 999 || bh::int_to_status(static_cast<unsigned>(code)) == bh::status::unknown)
    return "<unknown status code>";
  return bh::obsolete_reason(static_cast<bh::status>(code));
}

std::string status_text(long code) {
  std::string out = std::to_string(code);
  out += ' ';
  out += reason_phrase(code);
  return out;
}

}  // namespace http
