/*
 * Answers page requests from the compiled-in table. A request path loses one trailing slash, is
 * decoded and is tried under several names by binary search; the entry found is decompressed into
 * a new string and sent with the security policy. The policy is built once, in the constructor,
 * while lookup and decompression are repeated per request. The server refers to the table, and a
 * response's content type is a view taken from the entry, so the table's data must outlive both.
 */
#include "assets/server.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%xx" escapes become bytes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end stays as it is. In "a%20b" the
    // digits 2 and 0 give 2 * 16 + 0 = 32, a space. Decoded output is not scanned again: "%2541"
    // becomes "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

const entry* lookup(const AssetTable& table, std::string_view key) {
  // The search gives the first path not less than the key, which may be the end or a different
  // path, hence the second test. It relies on the table being sorted by path.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const entry& e, std::string_view k) { return e.path < k; });
  return it != table.entries.end() && it->path == key ? &*it : nullptr;
}

// "https://host:port/path" -> "https://host:port"; empty unless the result
// is a plain source expression of the policy.
std::string_view origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto origin = url.substr(0, url.find_first_of("/?#", scheme_end + 3));
  // A space or ";" let through here would start another source or directive in the policy.
  bool plain = std::all_of(origin.begin(), origin.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '/' || c == '[' || c == ']' || c == '+';
  });
  return plain && origin.size() > scheme_end + 3 ? origin : std::string_view{};
}

}  // namespace

const entry* find(const AssetTable& table, std::string_view path) {
  // Done before decoding, so an escaped slash at the end ("%2F") is not dropped.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (name.empty()) return lookup(table, "/index.html");

  std::string key = "/" + name;
  if (const entry* e = lookup(table, key)) return e;
  if (const entry* e = lookup(table, key + ".html")) return e;
  if (const entry* e = lookup(table, key + "/index.html")) return e;
  return lookup(table, "/index.html");
}

util::expected<std::string> decompress(const entry& e) {
  std::string out(e.size, '\0');
  std::size_t written = out.size();
  // For an empty file the decoder gets the address of this byte, with a capacity of 0.
  std::uint8_t none = 0;
  auto* dest = out.empty() ? &none : reinterpret_cast<std::uint8_t*>(out.data());
  auto result = BrotliDecoderDecompress(e.compressed.size(), e.compressed.data(), &written, dest);
  // `written` goes in as the capacity and comes back as the bytes produced; a stream that ends
  // short of the recorded size counts as damaged too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != e.size)
    return util::unexpected("asset " + std::string(e.path) + " is damaged");
  return out;
}

std::string content_security_policy(const AssetTable& table, std::string_view image_origin) {
  std::string scripts = "script-src 'self'";
  for (std::string_view digest : table.inline_script_digests) {
    scripts += " '";
    scripts += digest;
    scripts += "'";
  }
  std::string images = "img-src 'self'";
  if (auto o = origin_of(image_origin); !o.empty()) {
    images += ' ';
    images += o;
  }
  return "default-src 'self'; " + scripts + "; style-src 'self' 'unsafe-inline'; " + images +
         "; font-src 'self'; media-src 'self' blob:; connect-src 'self'; object-src 'none'; "
         "base-uri 'none'; form-action 'none'; frame-src 'none'";
}

server::server(const AssetTable& table, std::string_view image_origin)
    : table_(table), policy_(content_security_policy(table, image_origin)) {}

util::expected<response> server::serve(std::string_view path) const {
  const entry* e = find(table_, path);
  if (!e) return util::unexpected("no asset answers " + std::string(path));
  auto body = decompress(*e);
  if (!body) return util::unexpected(std::move(body).error());
  response r{.content_type = e->content_type, .body = std::move(*body), .headers = {}};
  r.headers.emplace_back("Content-Security-Policy", policy_);
  return r;
}

}  // namespace assets
