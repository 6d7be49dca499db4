#include "lib/bridge.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "assets/app_config.hpp"
#include "assets/server.hpp"
#include "json_value/text.hpp"
#include "lib/invoke.hpp"

namespace lib {

namespace {

using json = nlohmann::json;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The scheme of an absolute address ("https" of "https://…"), or none.
std::optional<std::string_view> scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = uri.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(scheme.front())) return std::nullopt;
  for (char c : scheme)
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  return scheme;
}

// JSON text of a string, with bytes that are not UTF-8 replaced.
std::string quote(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr std::array shell_namespaces{std::string_view{"app"},     std::string_view{"event"},
                                      std::string_view{"image"},   std::string_view{"menu"},
                                      std::string_view{"opener"},  std::string_view{"path"},
                                      std::string_view{"resources"}, std::string_view{"tray"},
                                      std::string_view{"webview"}, std::string_view{"window"}};

struct granted_command {
  std::string_view name;
  shell_command command;
};

// Only what the page uses; the rest of the window shell stays closed to it.
constexpr std::array grant{
    granted_command{"plugin:event|listen", shell_command::event_listen},
    granted_command{"plugin:event|unlisten", shell_command::event_unlisten},
    granted_command{"plugin:window|minimize", shell_command::window_minimize},
    granted_command{"plugin:window|hide", shell_command::window_hide},
    granted_command{"plugin:window|start_dragging", shell_command::window_start_dragging},
    granted_command{"plugin:window|internal_toggle_maximize", shell_command::window_toggle_maximize},
    granted_command{"plugin:app|version", shell_command::app_version},
    granted_command{"plugin:opener|open_url", shell_command::opener_open_url},
};

// Reads one argument of a shell command; the error is the rejection text.
template <class T>
util::expected<T, std::string> argument(const invocation& inv, std::string_view key) {
  const auto it = inv.args.find(key);
  if (it == inv.args.end()) return util::unexpected("command " + inv.name + " missing required key " + std::string(key));
  const auto invalid = [&](std::string_view expected) {
    return util::unexpected("invalid args `" + std::string(key) + "` for command `" + inv.name +
                            "`: " + json_value::invalid_type(*it, expected));
  };
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return invalid("a string");
    return it->template get<std::string>();
  } else {
    if (!it->is_number_unsigned()) return invalid("u64");
    return it->template get<std::uint64_t>();
  }
}

}  // namespace

bool is_own_page(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  if (!scheme || !iequals(*scheme, assets::scheme)) return false;
  auto rest = uri.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, end);
  return iequals(authority, assets::host);
}

bool opener_allows(std::string_view url) {
  const auto scheme = scheme_of(url);
  if (!scheme) return false;
  const auto rest = url.substr(scheme->size() + 1);
  if (iequals(*scheme, "http") || iequals(*scheme, "https")) return rest.starts_with("//");
  return iequals(*scheme, "mailto") || iequals(*scheme, "tel");
}

shell_route route_command(std::string_view name) {
  for (const auto& g : grant)
    if (g.name == name) return {shell_route::kind::granted, g.command};
  if (name.starts_with("plugin:")) {
    const auto body = name.substr(7);
    const auto bar = body.find('|');
    if (bar != std::string_view::npos &&
        std::find(shell_namespaces.begin(), shell_namespaces.end(), body.substr(0, bar)) != shell_namespaces.end())
      return {shell_route::kind::not_allowed, {}};
  }
  return {shell_route::kind::program, {}};
}

std::string answer_message(std::uint64_t id, bool ok, std::string_view value) {
  std::string m = "{\"id\":" + std::to_string(id) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":");
  // An answer is JSON text already (our writer's, kept as written); an error is plain text.
  m += ok ? std::string(value) : quote(value);
  m += '}';
  return m;
}

std::string event_message(std::string_view name, const std::vector<std::uint64_t>& handlers,
                          std::string_view payload_json) {
  std::string m = "{\"event\":" + quote(name) + ",\"handlers\":[";
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (i) m += ',';
    m += std::to_string(handlers[i]);
  }
  m += "],\"payload\":";
  m += payload_json;
  m += '}';
  return m;
}

page_bridge::page_bridge(app_handle app, std::shared_ptr<window> sender, std::shared_ptr<url_opener> opener,
                         post_fn post)
    : app_(std::move(app)), sender_(std::move(sender)), opener_(std::move(opener)), post_(std::move(post)) {}

void page_bridge::receive(std::string_view text) {
  const auto message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;
  const auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_unsigned()) return;  // nothing to answer
  const auto id = id_it->get<std::uint64_t>();

  const auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) {
    deliver_answer(id, false, "invalid message: \"cmd\" must be a string");
    return;
  }
  invocation inv;
  inv.name = cmd_it->get<std::string>();
  const auto args_it = message.find("args");
  if (args_it == message.end() || args_it->is_null()) {
    inv.args = json::object();
  } else if (args_it->is_object()) {
    inv.args = *args_it;
  } else {
    deliver_answer(id, false, "invalid message: \"args\" must be an object");
    return;
  }
  // Answers go to whichever page sink is installed when they are ready.
  inv.respond = responder(inv.name, [app = app_, id](bool ok, std::string_view value) {
    if (auto page = app.page()) page->deliver_answer(id, ok, value);
  });

  const auto route = route_command(inv.name);
  switch (route.type) {
    case shell_route::kind::granted:
      run_shell_command(route.command, inv);
      return;
    case shell_route::kind::not_allowed:
      inv.respond.reject("Command " + inv.name + " not allowed by ACL");
      return;
    case shell_route::kind::program:
      dispatch(app_, std::move(inv));
      return;
  }
}

void page_bridge::run_shell_command(shell_command c, invocation& inv) {
  switch (c) {
    case shell_command::event_listen: {
      auto event = argument<std::string>(inv, "event");
      if (!event) return inv.respond.reject(event.error());
      auto handler = argument<std::uint64_t>(inv, "handler");
      if (!handler) return inv.respond.reject(handler.error());
      if (!is_valid_event_name(*event)) return inv.respond.reject("invalid event name `" + *event + "`");
      inv.respond.resolve(std::to_string(listen(std::move(*event), *handler)));
      return;
    }
    case shell_command::event_unlisten: {
      auto event = argument<std::string>(inv, "event");
      if (!event) return inv.respond.reject(event.error());
      auto event_id = argument<std::uint64_t>(inv, "eventId");
      if (!event_id) return inv.respond.reject(event_id.error());
      unlisten(*event, *event_id);
      inv.respond.resolve("null");
      return;
    }
    case shell_command::window_minimize:
      sender_->minimize();
      break;
    case shell_command::window_hide:
      sender_->hide();
      break;
    case shell_command::window_start_dragging:
      sender_->start_dragging();
      break;
    case shell_command::window_toggle_maximize:
      sender_->toggle_maximize();
      break;
    case shell_command::app_version:
      inv.respond.resolve(quote(app_config::version));
      return;
    case shell_command::opener_open_url: {
      auto url = argument<std::string>(inv, "url");
      if (!url) return inv.respond.reject(url.error());
      // Only the user's default program; the page does not get to pick one.
      if (const auto with = inv.args.find("with"); with != inv.args.end() && !with->is_null())
        return inv.respond.reject("Not allowed to open url " + *url + " with a chosen program");
      if (!opener_allows(*url)) return inv.respond.reject("Not allowed to open url " + *url);
      if (auto opened = opener_->open(*url); !opened) return inv.respond.reject(opened.error());
      break;
    }
  }
  inv.respond.resolve("null");
}

std::uint64_t page_bridge::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(m_);
  const auto event_id = next_event_id_++;
  listeners_[std::move(event)].push_back({event_id, handler});
  return event_id;
}

void page_bridge::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(m_);
  const auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const page_listener& l) { return l.event_id == event_id; });
}

void page_bridge::deliver_event(std::string_view name, std::string_view payload) {
  std::vector<std::uint64_t> handlers;
  {
    std::lock_guard lock(m_);
    const auto it = listeners_.find(name);
    if (it == listeners_.end() || it->second.empty()) return;
    for (const auto& l : it->second) handlers.push_back(l.handler);
  }
  post_(event_message(name, handlers, payload));
}

void page_bridge::deliver_answer(std::uint64_t id, bool ok, std::string_view value) {
  post_(answer_message(id, ok, value));
}

}  // namespace lib
