#pragma once

// The page's files as compiled into the program: one Brotli stream per file,
// sorted by path so that a lookup is a binary search.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct entry {
  std::string_view path;                     // "/index.html", "/_app/…"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t size = 0;                      // bytes once decompressed
  std::string_view content_type;
  std::string_view digest;  // "sha256-<base64>" of the bytes for scripts, else empty
};

struct AssetTable {
  std::span<const entry> entries;  // ascending by path, paths unique
  // Digests of the inline scripts of "/index.html", in the form of `digest`.
  std::span<const std::string_view> inline_script_digests;
};

// The table built from this build's page. Defined by the generated sources of
// the `embedded_assets` library, which only the program and its tests link.
const AssetTable& embedded();

}  // namespace assets
