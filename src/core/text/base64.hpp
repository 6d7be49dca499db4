#pragma once

// Base64 with the standard alphabet ("+", "/") and "=" padding (RFC 4648,
// section 4). The decoder is strict where common decoders are lenient: the
// length is a multiple of four, padding appears only at the very end, no
// white space or other character is skipped, and the unused low bits of the
// last character are zero, so every byte string has exactly one encoding.

#include <optional>
#include <string>
#include <string_view>

namespace text {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or nothing when `encoded` is not canonical Base64.
// The empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view encoded);

}  // namespace text
