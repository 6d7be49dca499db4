#pragma once

// The application handle: what every part of the program holds to talk to
// the page and to the rest of the shell. Copies share one state.
//
// - Events go to every target at once: the page, then the native listeners
//   of that name (called on the emitting thread, during the emission), so
//   that whatever a listener sets off reaches the page after the event
//   itself. Nothing is queued: a listener registered later sees nothing
//   earlier.
// - Managed state is looked up by type.
// - The page sink and the exit hook are provided by the platform's event
//   loop (and by recorders in tests).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "runtime/asio.hpp"
#include "runtime/task_group.hpp"
#include "seams/seams.hpp"

namespace lib {

struct event {
  std::string_view name;
  std::string_view payload;  // JSON text
};

using listener = std::function<void(const event&)>;

// Only letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

class app_handle {
 public:
  // `ex` runs the tasks of commands and listeners (the shared run time in the
  // program, a test's own io_context in tests).
  explicit app_handle(asio::any_io_executor ex);

  // Sends the event to the page, then to every native listener of `name`.
  // Never fails and never blocks on the page; false only for an invalid name.
  bool emit(std::string_view name, std::string_view payload_json) const;

  // Listeners live until the process ends, or until drop_listeners().
  void listen(std::string name, listener l) const;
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
  void manage_erased(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;

  struct shared;
  std::shared_ptr<shared> s_;
};

}  // namespace lib
