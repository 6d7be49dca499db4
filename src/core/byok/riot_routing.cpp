/*
 * Turns a region setting into routing values through one small table, and makes text fit for a URL
 * path byte by byte. Both lookups share find() and differ in the column they return and in their
 * fallback.
 */
#include "byok/riot_routing.hpp"

#include <cstdio>
#include <optional>

namespace byok::riot {

namespace {

struct route {
  std::string_view region;
  std::string_view platform;
  std::string_view cluster;
};

// Several settings have two spellings, and each needs its own row: "na" and "na1" both give
// platform "na1" and cluster "americas".
constexpr route routes[] = {
    {"kr", "kr", "asia"},       {"jp", "jp1", "asia"},     {"jp1", "jp1", "asia"},     {"na", "na1", "americas"},
    {"na1", "na1", "americas"}, {"euw", "euw1", "europe"}, {"euw1", "euw1", "europe"}, {"eune", "eun1", "europe"},
};

// The returned copy holds views of string literals, so it stays valid after the call.
std::optional<route> find(std::string_view region) {
  for (const auto& r : routes)
    if (r.region == region) return r;
  return std::nullopt;
}

// One write per line, so lines of concurrent lookups never interleave.
void warn(std::string_view region, std::string_view fallback_note) {
  std::string line = "[바노롤] 미인식 region \"";
  line += region;
  line += "\" — ";
  line += fallback_note;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string platform_for_region(std::string_view region) {
  if (auto r = find(region)) return std::string(r->platform);
  warn(region, "platform 폴백(kr) 사용");
  return "kr";
}

std::string cluster_for_region(std::string_view region) {
  if (auto r = find(region)) return std::string(r->cluster);
  warn(region, "cluster 폴백(asia) 사용");
  return "asia";
}

std::string encode_path_segment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (const char c : segment) {
    // Where char is signed, bytes from 0x80 up are negative; unconverted, they would index hex out
    // of range.
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High half first: a space is 0x20, so 2 and then 0 give "%20".
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

}  // namespace byok::riot
