/*
 * Carries calls from the page to native code, and answers and events back to it as JSON text. A
 * call enters at receive, which checks the envelope, builds an invocation with a responder and
 * passes it to a row of the shell table, to a refusal or to dispatch. Events enter at
 * deliver_event, which asks the listener table for handlers and posts one message for all of them.
 * Both directions share the page number, raised by new_page, which marks the document a message
 * was meant for. The listener table is guarded by its own mutex, while the page number is atomic.
 */
#include "lib/bridge.hpp"

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "assets/app_config.hpp"
#include "assets/server.hpp"
#include "json_value/json_value.hpp"
#include "lib/command.hpp"
#include "lib/shell.hpp"
#include "app/events.hpp"
#include "text/text.hpp"

namespace lib {

namespace {

using json = nlohmann::json;

// The scheme of an absolute address ("https" of "https://…"), or none.
std::optional<std::string_view> scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  // A colon in first place means an empty scheme, which has to be refused before scheme.front() is
  // read.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = uri.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(scheme.front())) return std::nullopt;
  // This turns away relative addresses with a later colon: in "a/b:c" the candidate is "a/b", and
  // the slash is not allowed.
  for (char c : scheme)
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  return scheme;
}

// Consulted only after the lookup in shell_table has failed. A name in one of these namespaces is
// refused by the bridge, while a "plugin:" name with any other namespace goes on to dispatch.
constexpr std::array shell_namespaces{
    std::string_view{"app"},     std::string_view{"event"}, std::string_view{"image"},     std::string_view{"menu"},
    std::string_view{"opener"},  std::string_view{"path"},  std::string_view{"resources"}, std::string_view{"tray"},
    std::string_view{"webview"}, std::string_view{"window"}};

// Announced once per run: not lost when the page is not listening yet.
bool kept_until_heard(std::string_view event) { return event == event_names::update_available; }

// The window shell's commands get the window, the opener, the bridge and the
// page's listeners.
struct shell_scope {
  // receive builds a scope for each call. It shares ownership of what it holds, so the bridge and
  // the listeners live at least as long as the scope does.
  app_handle app;
  std::shared_ptr<seams::window> window;
  std::shared_ptr<seams::link_opener> opener;
  std::shared_ptr<page_bridge> bridge;
  std::shared_ptr<page_listeners> listeners;

  template <class T>
    requires std::same_as<T, app_handle>
  T provide() const {
    // The overload is picked at compile time by the exact type asked for; a type without a
    // matching requires clause has no provide() here.
    return app;
  }
  template <class T>
    requires std::same_as<T, std::shared_ptr<seams::window>>
  T provide() const {
    return window;
  }
  template <class T>
    requires std::same_as<T, std::shared_ptr<seams::link_opener>>
  T provide() const {
    return opener;
  }
  template <class T>
    requires std::same_as<T, std::shared_ptr<page_listeners>>
  T provide() const {
    return listeners;
  }
  template <class T>
    requires std::same_as<T, std::shared_ptr<page_bridge>>
  T provide() const {
    return bridge;
  }
  const asio::any_io_executor& executor() const { return app.executor(); }
};

// A bad name is refused before the bridge is touched, so it uses up no event id. The id returned
// is the one that unlisten takes as "eventId".
util::expected<json_value::json_text, std::string> listen(std::shared_ptr<page_bridge> bridge, std::string event,
                                                          std::uint64_t handler) {
  if (!is_valid_event_name(event)) return util::unexpected("invalid event name `" + event + "`");
  return json_value::json_text{std::to_string(bridge->listen(std::move(event), handler))};
}

void unlisten(std::shared_ptr<page_listeners> listeners, std::string event, std::uint64_t event_id) {
  listeners->remove(event, event_id);
}

void minimize(std::shared_ptr<seams::window> w) { w->minimize(); }
// Unlike its neighbours, this does not call the window itself: on_hide_request gets the handle and
// the window and settles what happens.
void hide(app_handle app, std::shared_ptr<seams::window> w) { on_hide_request(app, *w); }
void start_dragging(std::shared_ptr<seams::window> w) { w->start_dragging(); }
void toggle_maximize(std::shared_ptr<seams::window> w) { w->toggle_maximize(); }

std::string version() { return std::string(app_config::version); }

// Only the user's default program: the page does not get to pick one.
util::expected<void, std::string> open_url(std::shared_ptr<seams::link_opener> opener, std::string url,
                                           std::optional<json> with) {
  // Presence alone decides, before the address is looked at, so even an allowed address is refused
  // when a program is named.
  if (with) return util::unexpected("Not allowed to open url " + url + " with a chosen program");
  if (!opener_allows(url)) return util::unexpected("Not allowed to open url " + url);
  return opener->open(url);
}

// The keys follow the order of the parameters that shell_scope does not provide: for listen the
// bridge comes from the scope, then event and handler from the arguments.
template <auto Body>
consteval command_row<shell_scope> shell_command(std::string_view name, std::initializer_list<std::string_view> keys) {
  return row<Body, shell_scope>(name, keys);
}

// Only what the page uses; the rest of the window shell stays closed to it.
constexpr std::array shell_table{
    shell_command<&listen>("plugin:event|listen", {"event", "handler"}),
    shell_command<&unlisten>("plugin:event|unlisten", {"event", "eventId"}),
    shell_command<&minimize>("plugin:window|minimize", {}),
    shell_command<&hide>("plugin:window|hide", {}),
    shell_command<&start_dragging>("plugin:window|start_dragging", {}),
    shell_command<&toggle_maximize>("plugin:window|internal_toggle_maximize", {}),
    shell_command<&version>("plugin:app|version", {}),
    shell_command<&open_url>("plugin:opener|open_url", {"url", "with"}),
};

// A command of the window shell that is not granted.
bool is_shell_command(std::string_view name) {
  if (!name.starts_with("plugin:")) return false;
  // 7 is the length of "plugin:". For "plugin:window|close" the body is "window|close", and
  // "window" is the part looked up; without a bar the name does not count as a shell command.
  const auto body = name.substr(7);
  const auto bar = body.find('|');
  return bar != std::string_view::npos &&
         std::find(shell_namespaces.begin(), shell_namespaces.end(), body.substr(0, bar)) != shell_namespaces.end();
}

}  // namespace

bool is_own_page(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  if (!scheme || !text::iequals(*scheme, assets::scheme)) return false;
  auto rest = uri.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, end);
  return text::iequals(authority, assets::host);
}

// The web schemes need "//" after the colon, while mailto and tel carry no authority and pass
// whatever follows: "http:x" is refused, "mailto:x" is allowed.
bool opener_allows(std::string_view url) {
  const auto scheme = scheme_of(url);
  if (!scheme) return false;
  const auto rest = url.substr(scheme->size() + 1);
  if (text::iequals(*scheme, "http") || text::iequals(*scheme, "https")) return rest.starts_with("//");
  return text::iequals(*scheme, "mailto") || text::iequals(*scheme, "tel");
}

std::vector<std::string_view> shell_command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : shell_table) names.push_back(c.name);
  return names;
}

std::string answer_message(std::uint64_t id, bool ok, std::string_view value) {
  std::string m = "{\"id\":" + std::to_string(id) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":");
  // An answer is JSON text already (our writer's, kept as written); an error is plain text.
  m += ok ? std::string(value) : json_value::quoted(value);
  m += '}';
  return m;
}

// payload_json is inserted as it stands, so it must be one complete JSON value. Name a, handlers 3
// and 4 and payload null give {"event":"a","handlers":[3,4],"payload":null}.
std::string event_message(std::string_view name, const std::vector<std::uint64_t>& handlers,
                          std::string_view payload_json) {
  std::string m = "{\"event\":" + json_value::quoted(name) + ",\"handlers\":[";
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (i) m += ',';
    m += std::to_string(handlers[i]);
  }
  m += "],\"payload\":";
  m += payload_json;
  m += '}';
  return m;
}

// Taking a kept announcement and registering the handler happen under one lock, the same that
// handlers_for holds. An announcement sent at the same moment is therefore either kept first and
// handed over here, or finds the new handler; with two separate locks it could slip between them.
page_listeners::registration page_listeners::add(std::string event, std::uint64_t handler) {
  std::lock_guard lock(m_);
  registration r{next_event_id_++, std::nullopt};
  if (const auto it = kept_.find(event); it != kept_.end()) {
    r.kept_payload = std::move(it->second);
    kept_.erase(it);
  }
  // event may be moved from only now, since the search in kept_ above still needed it.
  by_event_[std::move(event)].push_back({r.event_id, handler});
  return r;
}

void page_listeners::remove(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(m_);
  const auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  // The event's list stays in the map even when it becomes empty; handlers_for goes by the
  // handlers it collects, so an empty list and an absent one are alike.
  std::erase_if(it->second, [&](const entry& e) { return e.event_id == event_id; });
}

std::vector<std::uint64_t> page_listeners::handlers_for(std::string_view event, std::string_view payload) {
  std::vector<std::uint64_t> out;
  std::lock_guard lock(m_);
  if (const auto it = by_event_.find(event); it != by_event_.end())
    for (const auto& e : it->second) out.push_back(e.handler);
  if (out.empty() && kept_until_heard(event)) kept_.insert_or_assign(std::string(event), std::string(payload));
  return out;
}

void page_listeners::clear() {
  std::lock_guard lock(m_);
  // next_event_id_ is not reset, so an id left over from the previous page cannot match a
  // registration of the new one.
  by_event_.clear();
}

page_bridge::page_bridge(app_handle app, std::shared_ptr<seams::window> sender,
                         std::shared_ptr<seams::link_opener> opener, post_fn post)
    : app_(std::move(app)), sender_(std::move(sender)), opener_(std::move(opener)), post_(std::move(post)) {}

// Text that does not parse, is not an object or lacks an unsigned id is dropped silently, because
// there is no id to answer under. Once the id is known, a malformed call is answered with an error
// instead.
void page_bridge::receive(std::string_view text) {
  // A browser writes a lone surrogate as "\ud800", which strict JSON refuses;
  // such a call is read with U+FFFD in its place rather than left unanswered.
  auto parsed = json_value::parse(text);
  if (!parsed) parsed = json_value::parse(json_value::replace_lone_surrogates(text));
  if (!parsed || !parsed->is_object()) return;
  json& message = *parsed;
  const auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_unsigned()) return;  // nothing to answer
  const auto id = id_it->get<std::uint64_t>();

  // Answers reach the page only while the document that asked is shown.
  auto reply = [weak = weak_from_this(), page = page_.load(), id](bool ok, std::string_view value) {
    // The weak pointer keeps a slow command's reply from holding the bridge alive. page was
    // captured when the call came in, so an answer after new_page() is dropped here; post_ gets
    // the same number because the page can still change before the main thread delivers the
    // message.
    if (auto self = weak.lock(); self && self->is_current(page)) self->post_(page, answer_message(id, ok, value));
  };

  const auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) return reply(false, "invalid message: \"cmd\" must be a string");
  invocation inv;
  inv.name = cmd_it->get<std::string>();
  // reply is moved into the responder, so later failures must go through inv.respond.
  inv.respond = responder(inv.name, std::move(reply));
  const auto args_it = message.find("args");
  if (args_it == message.end() || args_it->is_null()) {
    // Arguments left out and arguments sent as null both reach the command as an empty object.
    inv.args = json::object();
  } else if (args_it->is_object()) {
    inv.args = std::move(*args_it);
  } else {
    return inv.respond.reject("invalid message: \"args\" must be an object");
  }

  // The table has to be searched first, because granted commands share their namespaces with
  // refused ones: is_shell_command alone would turn away "plugin:window|hide" too.
  if (const auto* c = find_row(shell_table, inv.name)) {
    c->run(*c, shell_scope{app_, sender_, opener_, shared_from_this(), listeners_}, inv);
  } else if (is_shell_command(inv.name)) {
    inv.respond.reject("Command " + inv.name + " not allowed by ACL");
  } else {
    dispatch(app_, std::move(inv));
  }
}

void page_bridge::new_page() {
  page_.fetch_add(1);
  listeners_->clear();
}

std::uint64_t page_bridge::listen(std::string event, std::uint64_t handler) {
  // A copy, because event is moved into the table and the name is needed again for the kept
  // announcement's message.
  const std::string name = event;
  auto r = listeners_->add(std::move(event), handler);
  // Before the answer: the page has its handler in place already.
  if (r.kept_payload) post_(page_.load(), event_message(name, {handler}, *r.kept_payload));
  return r.event_id;
}

void page_bridge::deliver_event(std::string_view name, std::string_view payload) {
  // Read before the handlers are looked up: if it were read afterwards, a page change in between
  // would stamp the old page's handlers with the new number.
  const auto page = page_.load();
  const auto handlers = listeners_->handlers_for(name, payload);
  // With no handlers nothing is posted; handlers_for has then either kept the payload or let it
  // go.
  if (!handlers.empty()) post_(page, event_message(name, handlers, payload));
}

void page_bridge::deliver_answer(std::uint64_t id, bool ok, std::string_view value) {
  post_(page_.load(), answer_message(id, ok, value));
}

}  // namespace lib
