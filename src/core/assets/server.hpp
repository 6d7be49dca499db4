#pragma once

// Serving the page from the asset table: which file answers a request, its
// bytes, and the headers every response carries. The web view's scheme
// handler calls `server::serve` for each request on the program's origin.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.hpp"
#include "util/expected.hpp"

namespace assets {

// The program's own origin. The scheme is registered as secure, and the
// window opens `start_url`.
inline constexpr std::string_view scheme = "app";
inline constexpr std::string_view host = "localhost";
inline constexpr std::string_view origin = "app://localhost";
inline constexpr std::string_view start_url = "app://localhost/";

// The entry that answers a request for `path`, a URL path with its percent
// escapes still in. One trailing "/" is dropped and the escapes decoded; then
// the first of name, name + ".html", name + "/index.html" and "/index.html"
// found wins ("/" asks for "/index.html"). Null only if the table lacks
// "/index.html".
const entry* find(const AssetTable& table, std::string_view path);

// The file's bytes, decompressed anew; an error if the stream is damaged.
util::expected<std::string> decompress(const entry& e);

// The policy sent with every response: scripts only from our origin plus the
// page's inline start script, styles from our origin and inline, images also
// from `image_origin` (scheme, host and port of a URL), media also from blob:,
// nothing else from anywhere.
std::string content_security_policy(const AssetTable& table, std::string_view image_origin);

struct response {
  std::string_view content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
};

class server {
 public:
  // `image_origin`: where the page's pictures come from, e.g. the Data Dragon
  // base of `http::endpoints`. The table must outlive the server.
  server(const AssetTable& table, std::string_view image_origin);

  // The answer to a request for `path`; an error only when no entry answers
  // or an entry is damaged.
  util::expected<response> serve(std::string_view path) const;

  const std::string& policy() const { return policy_; }

 private:
  const AssetTable& table_;
  std::string policy_;
};

}  // namespace assets
