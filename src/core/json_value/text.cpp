/*
 * Turns floating-point numbers and found JSON values into exact text. Both float formatters share
 * one template, which takes the shortest scientific digits from std::to_chars and places the
 * decimal point itself; they differ only in the exponent bounds passed. The type-mismatch message
 * is built on describe, which picks its wording from the value's JSON type and sends strings and
 * floats through the helpers here. No state is kept between calls.
 */
#include "json_value/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace json_value {

namespace {

// Lays out shortest round-trip digits the way our JSON writer prints them:
// plain decimals for moderate exponents ("12.5", "3.0", "0.0001"), otherwise
// "1e39" / "1.5e-7". `max_int` and `min_frac` are the exponent bounds of the
// plain forms (13 / -6 for 32-bit values, 16 / -5 for 64-bit values).
template <class F>
std::string layout(F v, int max_int, int min_frac) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  // signbit also catches negative zero, which a `v < 0` test would miss, so -0.0 comes out as
  // "-0.0". The rest works on the magnitude.
  if (std::signbit(v)) {
    out.push_back('-');
    v = -v;
  }
  if (v == 0) return out + "0.0";

  // Shortest scientific form, e.g. "1.15e+00" or "5e+00".
  char buf[64];
  // The digits are found in type F itself; widening a float to double first would bring in extra
  // digits.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // std::from_chars does not accept a leading '+', which to_chars writes for exponents of zero and
  // above; left in, exp10 would stay 0. A '-' is accepted.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

  const int length = static_cast<int>(digits.size());
  // 12.5 arrives as "1.25e+01": digits "125" and exp10 1, so k is -1 and kk is 2, which puts two
  // digits before the point.
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk

  // Whole values: 1200 has digits "12" and k 2, so two zeros are appended to give "1200.0".
  if (k >= 0 && kk <= max_int) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > min_frac && kk <= 0) {
    // Leading zeros come from kk: 0.001 has digits "1" and kk -2, hence two zeros after the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point here, so the exponent is kk - 1: digits "15" with kk -6
    // give "1.5e-7".
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

// A text as it appears inside an error message: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string quote_text(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Where plain char is signed, UTF-8 bytes from 0x80 up would be negative and pass the `< 0x20`
    // test below.
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", c);
          out += hex;
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) {
          // C1 control characters U+0080..U+009F.
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned char>(s[i + 1]) & 0xffu);
          out += hex;
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

// Names the non-finite values before format_f64 sees them, since that would turn them into "null".
std::string describe_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return format_f64(v);
}

}  // namespace

// The bounds make the same number look different by width: 1e-6 is "0.000001" as a float but
// "1e-6" as a double, and 1e13 is "1e13" as a float but "10000000000000.0" as a double.
std::string format_f32(float v) { return layout(v, 13, -6); }
std::string format_f64(double v) { return layout(v, 16, -5); }

std::string describe(const json& found) {
  switch (found.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return found.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Read as unsigned so that values above the signed 64-bit maximum keep their digits.
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(found.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(found.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + describe_float(found.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quote_text(found.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe(found);
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_integer(std::int64_t n, std::string_view expected) {
  return "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected);
}

std::string invalid_integer(std::uint64_t n, std::string_view expected) {
  return "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected);
}

std::string invalid_length(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

}  // namespace json_value
