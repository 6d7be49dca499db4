/*
 * Encodes three bytes at a time into four characters, and decodes through a reverse table built at
 * compile time from the same alphabet. The decoder sets the padding aside by count, then shifts
 * six bits per character into an accumulator and writes a byte whenever eight are ready.
 */
#include "text/base64.hpp"

#include <array>
#include <cstdint>

namespace text {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot clash with a real value, which is at most 63.
constexpr std::uint8_t invalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> v{};
  for (auto& x : v) x = invalid;
  for (std::uint8_t i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = i;
  return v;
}

constexpr auto values = make_values();

std::uint8_t value_of(char c) { return values[static_cast<unsigned char>(c)]; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One or two bytes are left. The single byte "f" (0x66) gives the values 25 and 32, hence
  // "Zg==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{p[i]} << 16;
    if (rest == 2) n |= std::uint32_t{p[i + 1]} << 8;
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view encoded) {
  if (encoded.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A non-empty text has at least four characters here, so size() - 2 is in range.
  if (!encoded.empty() && encoded.back() == '=') padding = encoded[encoded.size() - 2] == '=' ? 2 : 1;
  const std::size_t body = encoded.size() - padding;  // characters that carry bits

  std::string out;
  out.reserve(encoded.size() / 4 * 3);
  std::uint32_t acc = 0;
  // Bits in acc not yet written. "Zh==" writes "f" and leaves four bits holding 1, so it is
  // refused; "Zg==" leaves zeros.
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    const std::uint8_t v = value_of(encoded[i]);
    if (v == invalid) return std::nullopt;  // also a "=" before the end
    // Old high bits fall off the 32-bit value, but they have been written already.
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // What is left over are the unused low bits of the last character.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace text
