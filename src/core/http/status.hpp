#pragma once

// Status texts as the program shows them: the decimal code, a blank and the
// standard reason phrase, "404 Not Found". Codes without a standard phrase
// (529, 299, ...) read "529 <unknown status code>".

#include <string>
#include <string_view>

namespace http {

// The standard reason phrase of `code`, or "<unknown status code>".
std::string_view reason_phrase(long code);

// "{code} {reason phrase}".
std::string status_text(long code);

}  // namespace http
