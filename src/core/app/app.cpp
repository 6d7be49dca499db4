/*
 * Holds the state shared by all copies of the handle: listeners and managed objects keyed by type,
 * the page sink, the exit hook and the long-lived tasks. One mutex guards the maps, sink and hook,
 * and it is held only to read or change them. Callbacks run after it is released, on copies taken
 * under it, so they can call back into the handle without deadlock.
 */
#include "app/app.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace lib {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Plain ASCII ranges, independent of the locale: "lcu-game-start" passes, while "game alert"
    // fails at the space.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct app_handle::shared {
  explicit shared(asio::any_io_executor e) : ex(std::move(e)) {}

  asio::any_io_executor ex;
  mutable std::mutex m;
  std::map<std::type_index, std::vector<std::shared_ptr<const erased_listener>>> listeners;
  std::shared_ptr<seams::page_sink> sink;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::function<void(int)> exit_hook;
  runtime::task_group long_lived;
};

app_handle::app_handle(asio::any_io_executor ex) : s_(std::make_shared<shared>(std::move(ex))) {}

bool app_handle::emit(std::string_view name, std::string_view payload_json) const {
  if (!is_valid_event_name(name)) return false;
  // The local shared_ptr keeps the sink alive during delivery even if another thread replaces it.
  // Without a page the event is dropped and the result is still true.
  if (auto sink = page()) sink->deliver_event(name, payload_json);
  return true;
}

void app_handle::add_listener(std::type_index type, std::shared_ptr<const erased_listener> l) const {
  std::lock_guard lock(s_->m);
  s_->listeners[type].push_back(std::move(l));
}

std::vector<std::shared_ptr<const app_handle::erased_listener>> app_handle::listeners_of(std::type_index type) const {
  std::lock_guard lock(s_->m);
  auto it = s_->listeners.find(type);
  // Returns a copy of the list, so a listener that registers another during a publish doesn't
  // disturb the iteration; the new one first hears the next event.
  return it == s_->listeners.end() ? std::vector<std::shared_ptr<const erased_listener>>{} : it->second;
}

void app_handle::drop_listeners() const {
  std::map<std::type_index, std::vector<std::shared_ptr<const erased_listener>>> dropped;
  {
    std::lock_guard lock(s_->m);
    dropped.swap(s_->listeners);
  }  // destroyed outside the lock: a listener may hold the last copy of a handle
}

void app_handle::set_page_sink(std::shared_ptr<seams::page_sink> sink) const {
  std::lock_guard lock(s_->m);
  s_->sink = std::move(sink);
}

std::shared_ptr<seams::page_sink> app_handle::page() const {
  std::lock_guard lock(s_->m);
  return s_->sink;
}

void app_handle::manage_erased(std::type_index type, std::shared_ptr<void> state) const {
  std::lock_guard lock(s_->m);
  // Registering a type again replaces the earlier object; holders of the old pointer keep it
  // alive.
  s_->states[type] = std::move(state);
}

std::shared_ptr<void> app_handle::state_erased(std::type_index type) const {
  std::lock_guard lock(s_->m);
  auto it = s_->states.find(type);
  // Null when nothing was registered under this type.
  return it == s_->states.end() ? nullptr : it->second;
}

void app_handle::request_exit(int code) const {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(s_->m);
    hook = s_->exit_hook;
  }
  if (hook) hook(code);
}

void app_handle::set_exit_hook(std::function<void(int)> hook) const {
  std::lock_guard lock(s_->m);
  s_->exit_hook = std::move(hook);
}

// Read without the lock, as the executor is set once at construction.
const asio::any_io_executor& app_handle::executor() const { return s_->ex; }

runtime::task_group& app_handle::long_lived() const { return s_->long_lived; }

}  // namespace lib
