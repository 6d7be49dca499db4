#pragma once

// An ordered JSON text writer: members come out exactly in the order they are
// written, texts carry only the mandatory escapes (raw UTF-8 otherwise, "/"
// unescaped), numbers follow format_f32 / format_f64. Two layouts:
//   compact  {"a":1,"b":[true,null]}
//   pretty   two spaces per level, ": " after keys, one member or element per
//            line, the closing bracket on its own line at the opener's
//            indentation, {} and [] for empty containers, no final line break.
//
//   json_value::writer w(json_value::layout::pretty);
//   w.begin_object();
//   w.key("myPct").integer(60);
//   w.key("tags").begin_array().string("carry").end_array();
//   w.end_object();
//   std::string text = w.take();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace json_value {

enum class layout { compact, pretty };

class writer {
 public:
  explicit writer(layout l = layout::compact) : layout_(l) {}

  writer& begin_object();
  writer& end_object();
  writer& begin_array();
  writer& end_array();
  // The key of the next member; the value follows with one of the calls below.
  writer& key(std::string_view k);

  writer& string(std::string_view s);
  writer& boolean(bool b);
  writer& integer(std::int64_t n);
  writer& unsigned_integer(std::uint64_t n);
  writer& f32(float v);   // shortest 32-bit form; non-finite as null
  writer& f64(double v);  // shortest 64-bit form; non-finite as null
  writer& null();
  // An nlohmann value, written whole with the same rules (its objects list
  // their keys in ascending byte order, as nlohmann keeps them).
  writer& value(const nlohmann::json& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();

  std::string out_;
  layout layout_;
  std::vector<bool> has_members_;  // one entry per open container
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal (quotes included) to `out`. Each
// ill-formed UTF-8 sequence is written as U+FFFD, so the text is always
// valid JSON.
void append_quoted(std::string& out, std::string_view s);

// `s` as a JSON string literal.
std::string quoted(std::string_view s);

// JSON text written already (an answer, a payload), carried as it is.
struct json_text {
  std::string text;
};

}  // namespace json_value
