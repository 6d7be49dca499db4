#pragma once

// One row of a command table and the adapter that runs it, for the program's
// commands and the window shell's own alike.
//
// A row names the command, the argument keys and a body:
//
//   row<&commands::set_api_key>("set_api_key", {"account", "value"})
//
// The adapter reads one argument per body parameter that the scope does not
// provide, in order, by the parameter's type (the record readers' rules:
// 5.0 is no integer, any number is an f32, null is a wrong kind; an optional
// parameter takes an absent key or null as none; an nlohmann::json parameter
// takes any value). The first failure rejects
// the call with
//   "command {name} missing required key {key}"
//   "invalid args `{key}` for command `{name}`: {reader's message}"
// and the body does not run. What the body gives becomes the answer:
//   void -> null, bool -> true/false, json_value::json_text -> as written,
//   std::string -> a JSON string, util::expected<T, std::string> -> T or the
//   rejection with exactly that text.
// A body that returns an awaitable runs as a detached task on the scope's
// executor (its arguments read inside the task). A body that returns a
// runtime::serial_call runs at once on the calling thread, and the call it
// gives runs on the call's thread, which answers: such commands run, and are
// answered, in the order they arrived. Any other body runs at once on the
// calling thread.
//
// A scope provides the parameters that do not come from the page (taken by
// value or const reference): it has a member `template <class T> T provide()`
// constrained to the types it knows, and `executor()` for the tasks.

#include <array>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json_value/json_value.hpp"
#include "lib/invoke.hpp"
#include "runtime/serial_thread.hpp"
#include "runtime/task.hpp"
#include "util/expected.hpp"

namespace lib {

inline constexpr std::size_t max_command_keys = 6;

template <class Scope>
struct command_row {
  std::string_view name;
  std::array<std::string_view, max_command_keys> keys{};
  void (*run)(const command_row& row, const Scope& scope, invocation& inv) = nullptr;
};

namespace command_detail {

template <class F>
struct body_traits;
template <class R, class... A>
struct body_traits<R (*)(A...)> {
  using result = R;
  using params = std::tuple<A...>;
};

template <class T>
struct is_awaitable : std::false_type {};
template <class T, class E>
struct is_awaitable<asio::awaitable<T, E>> : std::true_type {};

template <class T>
struct is_serial_call : std::false_type {};
template <class T>
struct is_serial_call<runtime::serial_call<T>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using inner = T;
};

template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<util::expected<T, std::string>> : std::true_type {
  using inner = T;
};

template <class Scope, class P>
concept provided = requires(const Scope& s) {
  s.template provide<std::remove_cvref_t<P>>();
};

template <class Scope, class Params, std::size_t... I>
consteval std::size_t count_keys(std::index_sequence<I...>) {
  return (std::size_t{0} + ... + (provided<Scope, std::tuple_element_t<I, Params>> ? 0 : 1));
}

nlohmann::json* find_arg(invocation& inv, std::string_view key);
std::string missing_key(const invocation& inv, std::string_view key);
std::string invalid_arg(const invocation& inv, std::string_view key, std::string_view message);

// `v` as T; an nlohmann::json parameter takes any value as it is. The value
// is moved out of the arguments, never copied: each key is read once.
template <class T>
util::expected<T, std::string> read_value(const invocation& inv, std::string_view key, nlohmann::json& v) {
  if constexpr (std::same_as<T, nlohmann::json>) {
    return std::move(v);
  } else {
    auto r = json_value::read_owned<T>(std::move(v));
    if (!r) return util::unexpected(invalid_arg(inv, key, r.error()));
    return std::move(*r);
  }
}

// args[key] as T (or an optional T).
template <class T>
util::expected<T, std::string> read_arg(invocation& inv, std::string_view key) {
  nlohmann::json* v = find_arg(inv, key);
  if constexpr (is_optional<T>::value) {
    if (!v || v->is_null()) return T();
    auto r = read_value<typename is_optional<T>::inner>(inv, key, *v);
    if (!r) return util::unexpected(std::move(r.error()));
    return T(std::move(*r));
  } else {
    if (!v) return util::unexpected(missing_key(inv, key));
    return read_value<T>(inv, key, *v);
  }
}

// Fills the argument tuple parameter by parameter; false (the call rejected)
// at the first argument that cannot be read.
template <class Scope, class Values, std::size_t I = 0, std::size_t K = 0>
bool fill(Values& values, const command_row<Scope>& row, const Scope& scope, invocation& inv) {
  if constexpr (I == std::tuple_size_v<Values>) {
    return true;
  } else {
    using P = typename std::tuple_element_t<I, Values>::value_type;
    if constexpr (provided<Scope, P>) {
      std::get<I>(values).emplace(scope.template provide<P>());
      return fill<Scope, Values, I + 1, K>(values, row, scope, inv);
    } else {
      auto v = read_arg<P>(inv, row.keys[K]);
      if (!v) {
        inv.respond.reject(v.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(*v));
      return fill<Scope, Values, I + 1, K + 1>(values, row, scope, inv);
    }
  }
}

// The body's parameters as the adapter holds them while reading: every
// value in an optional, so the first failure can stop before the rest.
template <class Params>
struct held;
template <class... A>
struct held<std::tuple<A...>> {
  using type = std::tuple<std::optional<std::remove_cvref_t<A>>...>;
};

template <class R>
void answer(responder& r, R&& value) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_expected<T>::value) {
    if (!value) return r.reject(value.error());
    if constexpr (std::is_void_v<typename is_expected<T>::inner>)
      r.resolve("null");
    else
      answer(r, std::move(*value));
  } else if constexpr (std::same_as<T, bool>) {
    r.resolve(value ? "true" : "false");
  } else if constexpr (std::same_as<T, json_value::json_text>) {
    r.resolve(value.text);
  } else if constexpr (std::same_as<T, std::string>) {
    r.resolve(json_value::quoted(value));
  } else {
    static_assert(sizeof(T) == 0, "a body gives void, bool, json_value::json_text, std::string or expected of those");
  }
}

template <auto Body, class Scope>
runtime::awaitable<void> run_task(command_row<Scope> row, Scope scope, invocation inv) {
  using params = typename body_traits<decltype(Body)>::params;
  typename held<params>::type values;
  if (!fill(values, row, scope, inv)) co_return;
  auto call = [](auto&... v) { return Body(std::move(*v)...); };
  using result = typename decltype(std::apply(call, values))::value_type;
  if constexpr (std::is_void_v<result>) {
    co_await std::apply(call, values);
    inv.respond.resolve("null");
  } else {
    auto value = co_await std::apply(call, values);
    answer(inv.respond, std::move(value));
  }
}

template <auto Body, class Scope>
void run(const command_row<Scope>& row, const Scope& scope, invocation& inv) {
  using result = typename body_traits<decltype(Body)>::result;
  if constexpr (is_awaitable<result>::value) {
    runtime::spawn(scope.executor(), run_task<Body, Scope>(row, scope, std::move(inv)));
  } else if constexpr (is_serial_call<result>::value) {
    using params = typename body_traits<decltype(Body)>::params;
    typename held<params>::type values;
    if (!fill(values, row, scope, inv)) return;
    auto call = std::apply([](auto&... v) { return Body(std::move(*v)...); }, values);
    // An exception of the call ends the job; the responder then rejects.
    call.thread->post(
        [run = std::move(call.run), respond = std::move(inv.respond)]() mutable { answer(respond, run()); },
        call.when_exiting);
  } else {
    using params = typename body_traits<decltype(Body)>::params;
    typename held<params>::type values;
    if (!fill(values, row, scope, inv)) return;
    if constexpr (std::is_void_v<result>) {
      std::apply([](auto&... v) { Body(std::move(*v)...); }, values);
      inv.respond.resolve("null");
    } else {
      answer(inv.respond, std::apply([](auto&... v) { return Body(std::move(*v)...); }, values));
    }
  }
}

}  // namespace command_detail

// A row for `Body`; the number of keys must match the parameters the scope
// does not provide (checked at compile time).
template <auto Body, class Scope>
consteval command_row<Scope> row(std::string_view name, std::initializer_list<std::string_view> keys) {
  using params = typename command_detail::body_traits<decltype(Body)>::params;
  constexpr std::size_t wanted =
      command_detail::count_keys<Scope, params>(std::make_index_sequence<std::tuple_size_v<params>>());
  static_assert(wanted <= max_command_keys, "too many arguments");
  if (keys.size() != wanted) throw "the keys do not match the body's arguments";
  command_row<Scope> r{name, {}, &command_detail::run<Body, Scope>};
  std::size_t i = 0;
  for (auto k : keys) r.keys[i++] = k;
  return r;
}

// The row of `name` in `table`, or null.
template <class Scope, std::size_t N>
const command_row<Scope>* find_row(const std::array<command_row<Scope>, N>& table, std::string_view name) {
  for (const auto& r : table)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace lib
