#pragma once

// JSON for the program's records: one generic reader and one ordered writer.
//
// Describe a record once, as a field table, and every reader and writer
// follows from it:
//
//   // header
//   struct WinRate {
//     std::int32_t myPct = 0;
//     std::int32_t enemyPct = 0;
//     bool uncertain = false;
//     static const json_value::schema<WinRate>& json_schema();
//   };
//
//   // source
//   const json_value::schema<WinRate>& WinRate::json_schema() {
//     static constexpr json_value::field<WinRate> fields[] = {
//         json_value::member<&WinRate::myPct>("myPct"),
//         json_value::member<&WinRate::enemyPct>("enemyPct"),
//         json_value::member<&WinRate::uncertain>("uncertain"),
//     };
//     static constexpr json_value::schema<WinRate> s{"WinRate", fields};
//     return s;
//   }
//
//   // use
//   std::string text = json_value::write_compact(rate);  // {"myPct":60,"enemyPct":40,"uncertain":false}
//   auto r = json_value::read_text<std::vector<WinRate>>(body);   // result<std::vector<WinRate>>
//   if (!r) log(r.error());  // e.g. "invalid type: null, expected i32"
//
// Field kinds come from the member's type:
//   std::string          text           "a string"
//   bool                 true/false     "a boolean"
//   std::uint32_t        u32            integers only (5.0 is a type error), range-checked
//   std::int32_t         i32
//   std::int64_t         i64
//   std::uint64_t        u64
//   float                f32            any number, nearest float, beyond range -> infinity
//   double               f64            any number
//   R (another record)   object by key or array by position, else "struct R"
//   std::vector<T>       array of T     "a sequence"
//   std::unordered_map<std::string, std::string | bool>   object   "a map"
//   nlohmann::json       (write only)
// A record is default-constructible to its default value; missing keys and
// missing trailing array elements keep that default. An alternative key is
// the second argument of member<...>("itemId", "item_id").
//
// Reading rules (every reader gives the whole value or one error text):
//   - object form: members are visited in ascending key order; an unknown key
//     is skipped without looking at its value; a field named by both its keys
//     fails with "duplicate field `itemId`";
//   - array form: element i fills field i; more elements than fields fails
//     with "invalid length {n}, expected fewer elements in array";
//   - null is never "missing": it fails like any other wrong kind;
//   - error texts: "invalid type: {found}, expected {what}",
//     "invalid value: integer `{n}`, expected u32|i32|i64",
//     found as null, boolean `true`, integer `5`, floating point `5.0`,
//     string "abc", sequence, map.
//
// Entry points (T = a record, a vector, a map, or a scalar kind):
//   read<T>(const json&)        parsed value; the parser kept the last of a repeated key
//   read_owned<T>(json&&)       same, moving texts out of the value
//   read_object<R>, read_array<R> (+ _owned)   one form only
//   read_text<T>(string_view)   JSON text: one value, only white space after it,
//                               no byte-order mark, and a record field that one
//                               object repeats fails with "duplicate field `k`"
//   parse(string_view)          strict parse to a json value (last duplicate wins)
//   field_index<R>(key)         0-based field position, or none
//   write_compact(v), write_pretty(v)   declaration order; maps in ascending key order
//   to_value(v)                 an nlohmann value (keys in ascending order), e.g. for
//                               records the program sends with sorted keys
//   writer                      hand-made texts (see writer.hpp); writer::value(json)
//                               writes an nlohmann value with our number rules
//   format_f32, format_f64      the number texts on their own

#include "json_value/record.hpp"
#include "json_value/text.hpp"
#include "json_value/writer.hpp"

namespace json_value {

// Named helpers of the record modules.
inline result<std::unordered_map<std::string, std::string>> read_string_map_owned(json&& v) {
  return read_owned<std::unordered_map<std::string, std::string>>(std::move(v));
}
inline result<std::unordered_map<std::string, bool>> read_bool_map_owned(json&& v) {
  return read_owned<std::unordered_map<std::string, bool>>(std::move(v));
}
inline result<std::vector<std::string>> read_string_list(std::string_view text) {
  return read_text<std::vector<std::string>>(text);
}
inline result<std::vector<std::string>> read_string_list_arg(const json& v) {
  return read<std::vector<std::string>>(v);
}
inline json string_list_to_value(const std::vector<std::string>& v) { return to_value(v); }

}  // namespace json_value
