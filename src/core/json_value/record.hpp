#pragma once

// Records described by a field table: one generic reader (object by key or
// array by position, strict kinds, exact error texts) and one generic writer
// (declaration order) for every record of the program. See json_value.hpp
// for the overview and an example.

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_value/text.hpp"
#include "json_value/writer.hpp"
#include "util/expected.hpp"

namespace json_value {

template <class T>
using result = util::expected<T, std::string>;

namespace detail {
// Keys that occurred more than once in one object of a parsed text, by object.
struct duplicates {
  std::unordered_map<const json::object_t*, std::vector<std::string>> by_object;
};
}  // namespace detail

// What a reader knows beyond the value itself: when reading from text, which
// keys the text repeated (a repeated field is an error there).
class read_context {
 public:
  read_context() = default;
  explicit read_context(const detail::duplicates* d) : dups_(d) {}
  bool repeated(const json& object, std::string_view key) const;

 private:
  const detail::duplicates* dups_ = nullptr;
};

// One row of a record's field table. Build rows with json_value::member.
template <class R>
struct field {
  std::string_view key;      // main key; the writers use it
  std::string_view alt_key;  // a second key the readers accept, or empty
  result<void> (*read)(R&, const json&, const read_context&);
  result<void> (*read_owned)(R&, json&, const read_context&);  // moves texts out
  void (*write)(writer&, const R&);
  json (*to_value)(const R&);
};

// A record's table: its name ("Settings" gives "struct Settings" in errors)
// and its fields in declaration order (at most 64).
template <class R>
struct schema {
  std::string_view name;
  std::span<const field<R>> fields;
};

// A record type: default-constructible to its default value, with
//   static const json_value::schema<R>& json_schema();
template <class R>
concept record = std::default_initializable<R> && requires {
  { R::json_schema() } -> std::same_as<const schema<R>&>;
};

namespace detail {

template <class M>
struct member_traits;
template <class C, class T>
struct member_traits<T C::*> {
  using record_type = C;
  using value_type = T;
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class J>
inline constexpr bool is_owned = !std::is_const_v<J>;

template <class J>
using object_ref = std::conditional_t<is_owned<J>, json::object_t&, const json::object_t&>;
template <class J>
using array_ref = std::conditional_t<is_owned<J>, json::array_t&, const json::array_t&>;

std::string struct_name(std::string_view name);

// Nearest 32-bit value of a number; beyond the 32-bit range gives infinity.
inline float to_f32(double d) {
  constexpr double overflow = 0x1.ffffffp127;  // from here on the nearest float is infinity
  if (d >= overflow) return std::numeric_limits<float>::infinity();
  if (d <= -overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(std::clamp(d, double{-FLT_MAX}, double{FLT_MAX}));
}

// --- reading: declarations first, so the overloads can call each other ---
template <class J>
result<void> read_into(std::string& out, J& v, const read_context&);
template <class J>
result<void> read_into(bool& out, J& v, const read_context&);
template <class J>
result<void> read_into(std::uint32_t& out, J& v, const read_context&);
template <class J>
result<void> read_into(std::int32_t& out, J& v, const read_context&);
template <class J>
result<void> read_into(std::int64_t& out, J& v, const read_context&);
template <class J>
result<void> read_into(std::uint64_t& out, J& v, const read_context&);
template <class J>
result<void> read_into(float& out, J& v, const read_context&);
template <class J>
result<void> read_into(double& out, J& v, const read_context&);
template <class T, class J>
result<void> read_into(std::vector<T>& out, J& v, const read_context&);
template <class V, class J>
result<void> read_into(std::unordered_map<std::string, V>& out, J& v, const read_context&);
template <record R, class J>
result<void> read_into(R& out, J& v, const read_context&);
template <record R, class J>
result<void> fill_record(R& out, J& v, const read_context&);
template <record R, class J>
result<void> fill_object(R& out, J& v, const read_context&);
template <record R, class J>
result<void> fill_array(R& out, J& v, const read_context&);

template <class T, class J>
result<void> read_fresh(T& out, J& v, const read_context& ctx) {
  if constexpr (record<T>)
    return fill_record(out, v, ctx);  // `out` already holds the record's default
  else
    return read_into(out, v, ctx);
}

template <class Int>
result<void> read_int(Int& out, const json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (!std::in_range<Int>(u)) return util::unexpected(invalid_integer(u, name));
    out = static_cast<Int>(u);
  } else if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    if (!std::in_range<Int>(s)) return util::unexpected(invalid_integer(s, name));
    out = static_cast<Int>(s);
  } else {
    return util::unexpected(invalid_type(v, name));
  }
  return {};
}

inline result<double> read_number(const json& v, std::string_view name) {
  switch (v.type()) {
    case json::value_t::number_unsigned:
      return static_cast<double>(v.get<std::uint64_t>());
    case json::value_t::number_integer:
      return static_cast<double>(v.get<std::int64_t>());
    case json::value_t::number_float:
      return v.get<double>();
    default:
      return util::unexpected(invalid_type(v, name));
  }
}

template <class J>
result<void> read_into(std::string& out, J& v, const read_context&) {
  if (!v.is_string()) return util::unexpected(invalid_type(v, "a string"));
  if constexpr (is_owned<J>)
    out = std::move(v.template get_ref<std::string&>());
  else
    out = v.template get_ref<const std::string&>();
  return {};
}

template <class J>
result<void> read_into(bool& out, J& v, const read_context&) {
  if (!v.is_boolean()) return util::unexpected(invalid_type(v, "a boolean"));
  out = v.template get<bool>();
  return {};
}

template <class J>
result<void> read_into(std::uint32_t& out, J& v, const read_context&) {
  return read_int(out, v, "u32");
}
template <class J>
result<void> read_into(std::int32_t& out, J& v, const read_context&) {
  return read_int(out, v, "i32");
}
template <class J>
result<void> read_into(std::int64_t& out, J& v, const read_context&) {
  return read_int(out, v, "i64");
}

template <class J>
result<void> read_into(std::uint64_t& out, J& v, const read_context&) {
  return read_int(out, v, "u64");
}

template <class J>
result<void> read_into(float& out, J& v, const read_context&) {
  // Integers convert straight to the nearest float; text numbers were parsed
  // as doubles first, as every JSON parser does.
  if (v.is_number_unsigned()) {
    out = static_cast<float>(v.template get<std::uint64_t>());
    return {};
  }
  if (v.is_number_integer()) {
    out = static_cast<float>(v.template get<std::int64_t>());
    return {};
  }
  auto d = read_number(v, "f32");
  if (!d) return util::unexpected(std::move(d).error());
  out = to_f32(*d);
  return {};
}

template <class J>
result<void> read_into(double& out, J& v, const read_context&) {
  auto d = read_number(v, "f64");
  if (!d) return util::unexpected(std::move(d).error());
  out = *d;
  return {};
}

template <class T, class J>
result<void> read_into(std::vector<T>& out, J& v, const read_context& ctx) {
  if (!v.is_array()) return util::unexpected(invalid_type(v, "a sequence"));
  auto& elements = v.template get_ref<array_ref<J>>();
  out.clear();
  out.reserve(elements.size());
  for (auto& element : elements) {
    T item{};
    if (auto r = read_fresh(item, element, ctx); !r) return r;
    out.push_back(std::move(item));
  }
  return {};
}

template <class V, class J>
result<void> read_into(std::unordered_map<std::string, V>& out, J& v, const read_context& ctx) {
  if (!v.is_object()) return util::unexpected(invalid_type(v, "a map"));
  auto& members = v.template get_ref<object_ref<J>>();
  out.clear();
  out.reserve(members.size());
  for (auto& [key, member] : members) {
    V item{};
    if (auto r = read_fresh(item, member, ctx); !r) return r;
    out.insert_or_assign(key, std::move(item));
  }
  return {};
}

template <record R, class J>
result<void> read_into(R& out, J& v, const read_context& ctx) {
  out = R{};
  return fill_record(out, v, ctx);
}

template <record R, class J>
result<void> fill_record(R& out, J& v, const read_context& ctx) {
  if (v.is_object()) return fill_object(out, v, ctx);
  if (v.is_array()) return fill_array(out, v, ctx);
  return util::unexpected(invalid_type(v, struct_name(R::json_schema().name)));
}

template <class R>
std::optional<std::size_t> find_field(std::span<const field<R>> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].key == key || (!fields[i].alt_key.empty() && fields[i].alt_key == key)) return i;
  return std::nullopt;
}

template <class R, class J>
result<void> read_field(const field<R>& f, R& out, J& v, const read_context& ctx) {
  if constexpr (is_owned<J>)
    return f.read_owned(out, v, ctx);
  else
    return f.read(out, v, ctx);
}

// Members come in ascending key order (nlohmann's order). Unknown keys are
// skipped unread; a field named twice (main and alternative key, or a key
// the text repeated) is an error.
template <record R, class J>
result<void> fill_object(R& out, J& v, const read_context& ctx) {
  const auto fields = R::json_schema().fields;
  assert(fields.size() <= 64);
  std::uint64_t seen = 0;
  for (auto& [key, member] : v.template get_ref<object_ref<J>>()) {
    auto index = find_field<R>(fields, key);
    if (!index) continue;
    const auto bit = std::uint64_t{1} << *index;
    if ((seen & bit) || ctx.repeated(v, key)) return util::unexpected(duplicate_field(fields[*index].key));
    seen |= bit;
    if (auto r = read_field(fields[*index], out, member, ctx); !r) return r;
  }
  return {};
}

template <record R, class J>
result<void> fill_array(R& out, J& v, const read_context& ctx) {
  const auto fields = R::json_schema().fields;
  auto& elements = v.template get_ref<array_ref<J>>();
  const std::size_t n = std::min(fields.size(), elements.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto r = read_field(fields[i], out, elements[i], ctx); !r) return r;
  if (elements.size() > fields.size()) return util::unexpected(invalid_length(elements.size()));
  return {};
}

// --- writing ---
inline void write(writer& w, const std::string& v) { w.string(v); }
inline void write(writer& w, bool v) { w.boolean(v); }
inline void write(writer& w, std::uint32_t v) { w.unsigned_integer(v); }
inline void write(writer& w, std::int32_t v) { w.integer(v); }
inline void write(writer& w, std::int64_t v) { w.integer(v); }
inline void write(writer& w, float v) { w.f32(v); }
inline void write(writer& w, double v) { w.f64(v); }
inline void write(writer& w, const json& v) { w.value(v); }
template <class T>
void write(writer& w, const std::vector<T>& v);
template <class V>
void write(writer& w, const std::unordered_map<std::string, V>& v);
template <record R>
void write(writer& w, const R& v);

template <class T>
void write(writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) write(w, item);
  w.end_array();
}

// Map entries are written in ascending key order, so the text is stable.
template <class V>
void write(writer& w, const std::unordered_map<std::string, V>& v) {
  std::vector<const std::pair<const std::string, V>*> entries;
  entries.reserve(v.size());
  for (const auto& entry : v) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  w.begin_object();
  for (const auto* entry : entries) {
    w.key(entry->first);
    write(w, entry->second);
  }
  w.end_object();
}

template <record R>
void write(writer& w, const R& v) {
  w.begin_object();
  for (const auto& f : R::json_schema().fields) {
    w.key(f.key);
    f.write(w, v);
  }
  w.end_object();
}

inline json to_json(const std::string& v) { return v; }
inline json to_json(bool v) { return v; }
inline json to_json(std::uint32_t v) { return v; }
inline json to_json(std::int32_t v) { return v; }
inline json to_json(std::int64_t v) { return v; }
inline json to_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
inline json to_json(float v) { return to_json(static_cast<double>(v)); }
inline json to_json(const json& v) { return v; }
template <class T>
json to_json(const std::vector<T>& v);
template <class V>
json to_json(const std::unordered_map<std::string, V>& v);
template <record R>
json to_json(const R& v);

template <class T>
json to_json(const std::vector<T>& v) {
  json out = json::array();
  auto& elements = out.get_ref<json::array_t&>();
  elements.reserve(v.size());
  for (const auto& item : v) elements.push_back(to_json(item));
  return out;
}

template <class V>
json to_json(const std::unordered_map<std::string, V>& v) {
  json out = json::object();
  for (const auto& [key, item] : v) out[key] = to_json(item);
  return out;
}

template <record R>
json to_json(const R& v) {
  json out = json::object();
  for (const auto& f : R::json_schema().fields) out[std::string(f.key)] = f.to_value(v);
  return out;
}

result<json> parse_tracked(std::string_view text, duplicates* dups);

}  // namespace detail

// A row of a field table for the data member `Member`; its kind follows from
// the member's type (see json_value.hpp).
template <auto Member>
constexpr auto member(std::string_view key, std::string_view alt_key = {}) {
  using traits = detail::member_traits<decltype(Member)>;
  using R = typename traits::record_type;
  return field<R>{
      key,
      alt_key,
      [](R& r, const json& v, const read_context& ctx) -> result<void> { return detail::read_into(r.*Member, v, ctx); },
      [](R& r, json& v, const read_context& ctx) -> result<void> { return detail::read_into(r.*Member, v, ctx); },
      [](writer& w, const R& r) { detail::write(w, r.*Member); },
      [](const R& r) -> json { return detail::to_json(r.*Member); },
  };
}

// The 0-based position of the field that `key` names (main or alternative
// key, exact and case-sensitive), or none.
template <record R>
std::optional<std::size_t> field_index(std::string_view key) {
  return detail::find_field<R>(R::json_schema().fields, key);
}

// ---- reading a parsed value (last of repeated keys wins) ----
template <class T>
result<T> read(const json& v) {
  T out{};
  if (auto r = detail::read_fresh(out, v, read_context{}); !r) return util::unexpected(std::move(r).error());
  return out;
}

// Same, moving texts out of `v` instead of copying; `v` is spent afterwards.
template <class T>
result<T> read_owned(json&& v) {
  T out{};
  json& value = v;
  if (auto r = detail::read_fresh(out, value, read_context{}); !r) return util::unexpected(std::move(r).error());
  return out;
}

// Object form only / array form only; any other kind is a type error naming
// the record.
template <record R>
result<R> read_object(const json& v) {
  if (!v.is_object()) return util::unexpected(invalid_type(v, detail::struct_name(R::json_schema().name)));
  return read<R>(v);
}
template <record R>
result<R> read_object_owned(json&& v) {
  if (!v.is_object()) return util::unexpected(invalid_type(v, detail::struct_name(R::json_schema().name)));
  return read_owned<R>(std::move(v));
}
template <record R>
result<R> read_array(const json& v) {
  if (!v.is_array()) return util::unexpected(invalid_type(v, detail::struct_name(R::json_schema().name)));
  return read<R>(v);
}
template <record R>
result<R> read_array_owned(json&& v) {
  if (!v.is_array()) return util::unexpected(invalid_type(v, detail::struct_name(R::json_schema().name)));
  return read_owned<R>(std::move(v));
}

// ---- reading JSON text ----
// Every JSON text from outside the process is read through parse or
// parse_or_discarded (or read_text), which refuse a text that nests arrays
// and objects deeper than `max_depth`, before any value is built: no text
// the program reads is that deep, and a deep value makes whoever copies or
// walks it recurse once per level.
inline constexpr int max_depth = 256;

// The error for a text nested deeper than `limit`, or none. Counts brackets
// outside strings, so it holds for any text, well-formed or not.
std::optional<std::string> too_deep(std::string_view text, int limit = max_depth);

// One JSON value, then only white space; a leading byte-order mark is
// refused. Where an object repeats a key the last occurrence wins. Fails
// with "recursion limit exceeded at line {l} column {c}" beyond max_depth.
result<json> parse(std::string_view text);

// nlohmann's lenient parse (a byte-order mark skipped) without exceptions: a
// discarded value when `text` is not JSON or nests deeper than max_depth.
json parse_or_discarded(std::string_view text);

// JSON text as a browser's JSON.stringify writes it: a lone UTF-16 surrogate
// escape ("\ud800" without its partner) is read as U+FFFD instead of
// failing the whole text. The escapes of the text, made strict.
std::string replace_lone_surrogates(std::string_view text);

// Parses `text` as above and reads it as T; in addition, a record field that
// one object of the text names twice fails with "duplicate field `key`".
template <class T>
result<T> read_text(std::string_view text) {
  detail::duplicates dups;
  auto parsed = detail::parse_tracked(text, &dups);
  if (!parsed) return util::unexpected(std::move(parsed).error());
  T out{};
  json& value = *parsed;
  if (auto r = detail::read_fresh(out, value, read_context{&dups}); !r) return util::unexpected(std::move(r).error());
  return out;
}

// ---- writing ----
template <class T>
void write(writer& w, const T& v) {
  detail::write(w, v);
}

template <class T>
std::string write_compact(const T& v) {
  writer w(layout::compact);
  detail::write(w, v);
  return w.take();
}

template <class T>
std::string write_pretty(const T& v) {
  writer w(layout::pretty);
  detail::write(w, v);
  return w.take();
}

// A JSON value with the same members (objects in nlohmann's ascending key
// order); floating-point numbers keep their exact value, non-finite ones
// become null.
template <class T>
json to_value(const T& v) {
  return detail::to_json(v);
}

}  // namespace json_value
