#pragma once

// The page's side of the shell, apart from the web view: what a message from
// the page means and what goes back to it.
//
// Page -> native: one envelope {"id": n, "cmd": name, "args": {...}} per call.
// The window shell's own commands ("plugin:<namespace>|<command>") are served
// here when granted, refused with "Command {} not allowed by ACL" when not;
// every other name goes to the program's dispatcher.
//
// Native -> page: one JSON text per message, handed to the page's receiving
// function as its argument:
//   {"id": n, "ok": true, "value": <answer>} or {"id": n, "ok": false, "value": "<error>"}
//   {"event": name, "handlers": [h, ...], "payload": <payload>}
// Events go only to the page's listeners registered at the time of emission.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.hpp"
#include "lib/invoke.hpp"
#include "lib/shell.hpp"
#include "util/expected.hpp"

namespace lib {

// True for a page address on the program's own origin ("app://localhost").
bool is_own_page(std::string_view uri);

// The addresses the link opener may open: "http://*", "https://*",
// "mailto:*" and "tel:*" (the scheme compared without regard to case).
bool opener_allows(std::string_view url);

// Opens an address in the user's default program.
class url_opener {
 public:
  virtual ~url_opener() = default;
  virtual util::expected<void, std::string> open(std::string_view url) = 0;
};

// The window shell's own commands that the page may call.
enum class shell_command {
  event_listen,
  event_unlisten,
  window_minimize,
  window_hide,
  window_start_dragging,
  window_toggle_maximize,
  app_version,
  opener_open_url,
};

struct shell_route {
  enum class kind { granted, not_allowed, program };
  kind type = kind::program;
  shell_command command{};  // when granted
};

// Where a command name goes: a granted shell command, a shell command outside
// the grant, or the program's dispatcher (which also answers unknown names).
shell_route route_command(std::string_view name);

// The messages to the page.
std::string answer_message(std::uint64_t id, bool ok, std::string_view value);
std::string event_message(std::string_view name, const std::vector<std::uint64_t>& handlers,
                          std::string_view payload_json);

class page_bridge : public page_sink {
 public:
  // Hands one message to the page; called from any thread, must not block.
  using post_fn = std::function<void(std::string message)>;

  // `sender` is the window that shows the page.
  page_bridge(app_handle app, std::shared_ptr<window> sender, std::shared_ptr<url_opener> opener, post_fn post);

  // One message from the page, on the main thread. The caller has checked
  // that it comes from the main frame of our own page.
  void receive(std::string_view text);

  void deliver_event(std::string_view name, std::string_view payload) override;
  void deliver_answer(std::uint64_t id, bool ok, std::string_view value) override;

 private:
  void run_shell_command(shell_command c, invocation& inv);
  std::uint64_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint64_t event_id);

  app_handle app_;
  std::shared_ptr<window> sender_;
  std::shared_ptr<url_opener> opener_;
  post_fn post_;

  struct page_listener {
    std::uint64_t event_id;
    std::uint64_t handler;
  };
  std::mutex m_;
  std::uint64_t next_event_id_ = 1;
  std::map<std::string, std::vector<page_listener>, std::less<>> listeners_;
};

}  // namespace lib
