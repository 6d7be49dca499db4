/*
 * Picks a content type from the ending of a path's last component, using a small table and
 * ignoring case.
 */
#include "assets/content_type.hpp"

#include <array>
#include <utility>

#include "text/text.hpp"

namespace assets {

std::string_view content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
  }};
  // Only the last component is searched, so a dot in a directory name is not taken for an ending:
  // "/v1.2/readme" has the name "readme", finds no dot and gets the fallback.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    for (const auto& [suffix, type] : types)
      if (text::iequals(ext, suffix)) return type;
  }
  return "application/octet-stream";
}

}  // namespace assets
