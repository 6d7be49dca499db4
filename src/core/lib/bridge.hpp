#pragma once

// The page's side of the shell, apart from the web view: what a message from
// the page means and what goes back to it.
//
// Page -> native: one envelope {"id": n, "cmd": name, "args": {...}} per call.
// The window shell's own commands ("plugin:<namespace>|<command>") are served
// here when granted, refused with "Command {} not allowed by ACL" when not;
// every other name goes to the program's dispatcher. Every envelope that
// carries an id is answered exactly once.
//
// Native -> page: one JSON text per message, handed to the page's receiving
// function as its argument:
//   {"id": n, "ok": true, "value": <answer>} or {"id": n, "ok": false, "value": "<error>"}
//   {"event": name, "handlers": [h, ...], "payload": <payload>}
// Events go only to the page's listeners registered at the time of emission,
// except an announcement made once per run ("update-available"): sent while
// the page does not listen for it, it is kept and handed to the first
// listener of that event, once.
//
// Each document the window loads is a new page: `new_page()` drops every
// listener registration of the previous one. Every message carries the page
// it was meant for; the window delivers it only while that page is shown, so
// an answer or event of the old page never reaches the new one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "lib/invoke.hpp"
#include "seams/seams.hpp"

namespace lib {

// True for a page address on the program's own origin ("app://localhost").
bool is_own_page(std::string_view uri);

// The addresses the link opener may open: "http://*", "https://*",
// "mailto:*" and "tel:*" (the scheme compared without regard to case).
bool opener_allows(std::string_view url);

// The names of the window shell's commands that the page may call.
std::vector<std::string_view> shell_command_names();

// The messages to the page.
std::string answer_message(std::uint64_t id, bool ok, std::string_view value);
std::string event_message(std::string_view name, const std::vector<std::uint64_t>& handlers,
                          std::string_view payload_json);

// The page's event listeners, by event name, and the announcements kept
// for a listener to come. Any thread.
class page_listeners {
 public:
  struct registration {
    std::uint64_t event_id;                  // under which the page can remove it again
    std::optional<std::string> kept_payload;  // an announcement sent before anyone listened
  };
  registration add(std::string event, std::uint64_t handler);
  void remove(std::string_view event, std::uint64_t event_id);
  // The handlers `payload` goes to now; with none, an announcement is kept
  // (the latest one) for the first listener.
  std::vector<std::uint64_t> handlers_for(std::string_view event, std::string_view payload);
  // Forgets the registrations; kept announcements stay for the next page.
  void clear();

 private:
  struct entry {
    std::uint64_t event_id;
    std::uint64_t handler;
  };
  mutable std::mutex m_;
  std::uint64_t next_event_id_ = 1;
  std::map<std::string, std::vector<entry>, std::less<>> by_event_;
  std::map<std::string, std::string, std::less<>> kept_;
};

class page_bridge : public seams::page_sink, public std::enable_shared_from_this<page_bridge> {
 public:
  // Hands one message meant for `page` to the main thread; called from any
  // thread, must not block. On the main thread, the message goes to the page
  // only when `is_current(page)` still holds.
  using post_fn = std::function<void(std::uint64_t page, std::string message)>;

  // `sender` is the window that shows the page.
  page_bridge(app_handle app, std::shared_ptr<seams::window> sender, std::shared_ptr<seams::link_opener> opener,
              post_fn post);

  // One message from the page, on the main thread. The caller has checked
  // that it comes from the main frame of our own page.
  void receive(std::string_view text);

  // A new document replaces the page; on the main thread.
  void new_page();
  bool is_current(std::uint64_t page) const { return page_.load() == page; }

  // The page listens for `event` with its handler `handler`: the id of the
  // registration; a kept announcement of that event is sent to it first.
  std::uint64_t listen(std::string event, std::uint64_t handler);

  void deliver_event(std::string_view name, std::string_view payload) override;
  void deliver_answer(std::uint64_t id, bool ok, std::string_view value) override;

 private:
  app_handle app_;
  std::shared_ptr<seams::window> sender_;
  std::shared_ptr<seams::link_opener> opener_;
  post_fn post_;
  std::shared_ptr<page_listeners> listeners_ = std::make_shared<page_listeners>();
  std::atomic<std::uint64_t> page_{1};  // the generation of the document shown
};

}  // namespace lib
