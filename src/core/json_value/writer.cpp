/*
 * Builds JSON text by appending to one string, with no document tree in between. Every value and
 * key passes through before_value, which decides on the comma and line break from two pieces of
 * state: a stack with one flag per open container, and a flag saying that a key was just written.
 * Inside an object the caller must therefore alternate key and value, and each begin call needs
 * its matching end.
 */
#include "json_value/writer.hpp"

#include <cassert>

#include "json_value/text.hpp"
#include "text/text.hpp"

namespace json_value {

void append_quoted(std::string& out, std::string_view s) {
  // Declared outside the `if` because `s` may be pointed at its bytes, which must live until the
  // end of the function.
  std::string valid;
  if (!text::is_valid_utf8(s)) {
    valid = text::make_valid_utf8(s);
    s = valid;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes collected since the last escape in one append, then starts the next
    // run after the current byte. Bytes from 0x80 up stay in the run, so UTF-8 passes through
    // unchanged.
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xf]);
    }
  }
  out.append(s, run, s.size() - run);
  out.push_back('"');
}

std::string quoted(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

// Indents by the number of containers open at the moment of the call, so callers must push or pop
// before or after it deliberately.
void writer::newline_indent() {
  out_.push_back('\n');
  out_.append(2 * has_members_.size(), ' ');
}

// A value right after a key only clears the flag, because key() has already written the comma and
// indentation for that member. Otherwise the comma depends on the container's flag as it was
// before this member sets it.
void writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;  // top-level value
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (layout_ == layout::pretty) newline_indent();
}

// before_value must run before the push: the comma and indentation belong to the parent container,
// not the new one.
void writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_members_.push_back(false);
}

void writer::close(char bracket) {
  assert(!has_members_.empty() && !after_key_);
  // The flag is saved and popped before indenting, so the closing bracket lands at the opener's
  // level. An empty container skips the line break and stays {} or [].
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && layout_ == layout::pretty) newline_indent();
  out_.push_back(bracket);
}

writer& writer::begin_object() {
  open('{');
  return *this;
}
writer& writer::end_object() {
  close('}');
  return *this;
}
writer& writer::begin_array() {
  open('[');
  return *this;
}
writer& writer::end_array() {
  close(']');
  return *this;
}

// Takes the member's comma and indentation through before_value, then sets after_key_ so that the
// next value follows on the same line.
writer& writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_ += layout_ == layout::pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

writer& writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  return *this;
}

writer& writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

writer& writer::integer(std::int64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

writer& writer::unsigned_integer(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

writer& writer::f32(float v) {
  before_value();
  out_ += format_f32(v);
  return *this;
}

writer& writer::f64(double v) {
  before_value();
  out_ += format_f64(v);
  return *this;
}

writer& writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// Recurses through the public calls, so a nested value fits in wherever a single value may stand.
// Stack use grows with the nesting depth of `v`.
writer& writer::value(const nlohmann::json& v) {
  using t = nlohmann::json::value_t;
  switch (v.type()) {
    case t::object:
      begin_object();
      for (const auto& [k, member] : v.get_ref<const nlohmann::json::object_t&>()) {
        key(k);
        value(member);
      }
      return end_object();
    case t::array:
      begin_array();
      for (const auto& element : v.get_ref<const nlohmann::json::array_t&>()) value(element);
      return end_array();
    case t::string:
      return string(v.get_ref<const std::string&>());
    case t::boolean:
      return boolean(v.get<bool>());
    case t::number_integer:
      return integer(v.get<std::int64_t>());
    case t::number_unsigned:
      return unsigned_integer(v.get<std::uint64_t>());
    case t::number_float:
      return f64(v.get<double>());
    // Binary and discarded values have no JSON form here and are written as null, which keeps the
    // surrounding text well formed.
    case t::null:
    case t::binary:
    case t::discarded:
      break;
  }
  return null();
}

}  // namespace json_value
