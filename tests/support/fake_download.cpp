#include "support/fake_download.hpp"

#include <utility>

namespace test_support {

fake_download::fake_download() {
  reply missing = reply::text("not found", 404);
  missing.reason = "Not Found";
  serve(std::move(missing));
}

reply fake_download::package(std::string content, std::size_t piece, bool announce_length) {
  reply r;
  r.headers = {{"Content-Type", "application/vnd.debian.binary-package"}};
  r.body = std::move(content);
  r.piece = piece;
  r.chunked = !announce_length;
  return r;
}

reply fake_download::generated_package(std::uint64_t size, std::size_t piece, bool announce_length) {
  reply r = package({}, piece, announce_length);
  r.generated = size;
  return r;
}

}  // namespace test_support
