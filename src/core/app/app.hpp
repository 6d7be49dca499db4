#pragma once

// The application handle: what every part of the program holds to talk to
// the page and to the rest of the shell. Copies share one state.
//
// - An event is a struct with its `name` and its JSON writer `serialize()`
//   (app/events.hpp). Publishing one sends the JSON to the page, then hands
//   the struct itself to the native listeners of its type (called on the
//   publishing thread, during the call), so that whatever a listener sets
//   off reaches the page after the event itself. No native code reads an
//   event's JSON. Nothing is queued: a listener registered later sees
//   nothing earlier.
// - Managed state is looked up by type.
// - The page sink and the exit hook are provided by the platform's event
//   loop (and by recorders in tests).

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/task_group.hpp"
#include "seams/seams.hpp"

namespace lib {

// Only letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

// An event of the native side: its name and its payload's JSON writer.
template <class E>
concept event = requires(const E& e) {
  { E::name } -> std::convertible_to<std::string_view>;
  { e.serialize() } -> std::convertible_to<std::string>;
};

class app_handle {
 public:
  // `ex` runs the tasks of commands and listeners (the shared run time in the
  // program, a test's own io_context in tests).
  explicit app_handle(asio::any_io_executor ex);

  // Sends `e` to the page, then to every native listener of its type. Never
  // fails and never blocks on the page.
  template <event E>
  void publish(const E& e) const {
    emit(E::name, e.serialize());
    for (const auto& l : listeners_of(typeid(E))) (*l)(&e);
  }

  // Calls `fn` with every `E` published from now on. Listeners live until
  // the process ends, or until drop_listeners().
  template <event E>
  void on(std::function<void(const E&)> fn) const {
    add_listener(typeid(E), std::make_shared<const erased_listener>(
                                [fn = std::move(fn)](const void* e) { fn(*static_cast<const E*>(e)); }));
  }

  // Sends JSON text as the event `name` to the page alone; false only for
  // an invalid name. `publish` goes through here.
  bool emit(std::string_view name, std::string_view payload_json) const;
  // Forgets every native listener. At the end of a run: listeners hold parts
  // of the program that hold this handle in turn.
  void drop_listeners() const;

  void set_page_sink(std::shared_ptr<seams::page_sink> sink) const;
  std::shared_ptr<seams::page_sink> page() const;

  // Managed state, registered once per type before the window exists.
  template <class T>
  void manage(std::shared_ptr<T> state) const {
    manage_erased(typeid(T), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  // Asks the application to end with `code`; the window layer installs the
  // hook that does it.
  void request_exit(int code) const;
  void set_exit_hook(std::function<void(int)> hook) const;

  const asio::any_io_executor& executor() const;

  // The program's long-lived tasks; quitting aborts them and waits for them.
  runtime::task_group& long_lived() const;

 private:
  using erased_listener = std::function<void(const void*)>;
  void add_listener(std::type_index type, std::shared_ptr<const erased_listener> l) const;
  std::vector<std::shared_ptr<const erased_listener>> listeners_of(std::type_index type) const;
  void manage_erased(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;

  struct shared;
  std::shared_ptr<shared> s_;
};

}  // namespace lib
