#pragma once

// Reading a command's arguments, with the texts the page sees on failure:
//   "command {name} missing required key {key}"
//   "invalid args `{key}` for command `{name}`: {reader's message}"

#include <optional>
#include <string>
#include <string_view>

#include "json_value/json_value.hpp"
#include "lib/invoke.hpp"
#include "util/expected.hpp"

namespace lib {

template <class T>
using arg_result = util::expected<T, std::string>;

const nlohmann::json* find_arg(const invocation& inv, std::string_view key);
std::string missing_key(const invocation& inv, std::string_view key);
std::string invalid_arg(const invocation& inv, std::string_view key, std::string_view message);

// args[key] read as T by the record readers' rules (5.0 is no integer, any
// number is an f32, null is a wrong kind).
template <class T>
arg_result<T> arg(const invocation& inv, std::string_view key) {
  const nlohmann::json* v = find_arg(inv, key);
  if (!v) return util::unexpected(missing_key(inv, key));
  auto r = json_value::read<T>(*v);
  if (!r) return util::unexpected(invalid_arg(inv, key, r.error()));
  return std::move(*r);
}

// The same, where an absent key and null both mean "none".
template <class T>
arg_result<std::optional<T>> optional_arg(const invocation& inv, std::string_view key) {
  const nlohmann::json* v = find_arg(inv, key);
  if (!v || v->is_null()) return std::optional<T>();
  auto r = json_value::read<T>(*v);
  if (!r) return util::unexpected(invalid_arg(inv, key, r.error()));
  return std::optional<T>(std::move(*r));
}

}  // namespace lib
