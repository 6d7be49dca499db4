#include "lib/invoke.hpp"

#include <array>
#include <utility>

#include "backend/session.hpp"
#include "champion_data/champion_data.hpp"
#include "commands/items.hpp"
#include "commands/settings_commands.hpp"
#include "json_value/json_value.hpp"
#include "lcu/connection_state.hpp"
#include "lib/args.hpp"
#include "runtime/task.hpp"
#include "settings/secure_store.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"
#include "stats/score.hpp"

namespace lib {

responder::responder(std::string command, answer_fn answer) : command_(std::move(command)), answer_(std::move(answer)) {}

responder::responder(responder&& o) noexcept
    : command_(std::move(o.command_)), answer_(std::exchange(o.answer_, nullptr)) {}

responder& responder::operator=(responder&& o) noexcept {
  if (this != &o) {
    if (answer_) answer(false, "command " + command_ + " ended without an answer");
    command_ = std::move(o.command_);
    answer_ = std::exchange(o.answer_, nullptr);
  }
  return *this;
}

responder::~responder() {
  if (answer_) answer(false, "command " + command_ + " ended without an answer");
}

void responder::resolve(std::string_view json) { answer(true, json); }
void responder::reject(std::string_view message) { answer(false, message); }

void responder::answer(bool ok, std::string_view value) {
  if (auto f = std::exchange(answer_, nullptr)) {
    try {
      f(ok, value);
    } catch (...) {
      // an answer that cannot be delivered (the window is gone) is dropped
    }
  }
}

responder page_responder(const app_handle& app, std::uint64_t id, std::string command) {
  return responder(std::move(command), [app, id](bool ok, std::string_view value) {
    if (auto page = app.page()) page->deliver_answer(id, ok, value);
  });
}

namespace {

using immediate_body = void (*)(const app_handle&, invocation&);
using task_body = runtime::awaitable<void> (*)(app_handle, invocation);

struct command {
  std::string_view name;
  immediate_body immediate = nullptr;
  task_body task = nullptr;
};

std::string json_string(std::string_view text) {
  std::string out;
  json_value::append_quoted(out, text);
  return out;
}

// ---- immediate commands: run on the calling (main) thread ----

void lcu_status(const app_handle& app, invocation& inv) {
  auto state = app.state<LcuConnectionState>();
  inv.respond.resolve(state && state->connected.load() ? "true" : "false");
}

// A body's outcome as the page's answer: null or the JSON text on success,
// the error text unchanged otherwise.
void answer(responder& r, const util::expected<void, std::string>& result) {
  result ? r.resolve("null") : r.reject(result.error());
}

void answer(responder& r, const util::expected<std::string, std::string>& result) {
  result ? r.resolve(*result) : r.reject(result.error());
}

void set_api_key(const app_handle&, invocation& inv) {
  auto account = arg<std::string>(inv, "account");
  if (!account) return inv.respond.reject(account.error());
  auto value = arg<std::string>(inv, "value");
  if (!value) return inv.respond.reject(value.error());
  answer(inv.respond, secure_store::set_api_key(*account, *value));
}

void get_api_key(const app_handle&, invocation& inv) {
  auto account = arg<std::string>(inv, "account");
  if (!account) return inv.respond.reject(account.error());
  auto key = secure_store::get_api_key(*account);
  key ? inv.respond.resolve(json_string(*key)) : inv.respond.reject(key.error());
}

void delete_api_key(const app_handle&, invocation& inv) {
  auto account = arg<std::string>(inv, "account");
  if (!account) return inv.respond.reject(account.error());
  answer(inv.respond, secure_store::delete_api_key(*account));
}

// Only whether a token exists; the token never leaves the process.
void auth_status(const app_handle&, invocation& inv) {
  inv.respond.resolve(backend::session::get_session_token() ? "true" : "false");
}

void get_default_prompts(const app_handle&, invocation& inv) {
  json_value::writer w;
  w.value(nlohmann::json(settings::default_prompts()));
  inv.respond.resolve(w.text());
}

void normalize_champion_key(const app_handle&, invocation& inv) {
  auto key = arg<std::string>(inv, "key");
  if (!key) return inv.respond.reject(key.error());
  inv.respond.resolve(json_string(champion_data::normalize_key(std::move(*key))));
}

void player_role_tags(const app_handle&, invocation& inv) {
  auto players = arg<std::vector<stats::PlayerStats>>(inv, "players");
  if (!players) return inv.respond.reject(players.error());
  json_value::writer w;
  w.value(nlohmann::json(stats::role_tags(std::move(*players))));
  inv.respond.resolve(w.text());
}

// ---- task commands: one detached task per call ----

runtime::awaitable<void> load_settings(app_handle app, invocation inv) {
  inv.respond.resolve(co_await commands::load_settings(app.state<SharedSettings>()));
}

runtime::awaitable<void> save_settings(app_handle app, invocation inv) {
  auto next = arg<settings::Settings>(inv, "settings");
  if (!next) co_return inv.respond.reject(next.error());
  auto saved = co_await commands::save_settings(std::move(*next), app.state<SharedSettings>(), app);
  answer(inv.respond, saved);
}

runtime::awaitable<void> search_items(app_handle, invocation inv) {
  auto query = arg<std::string>(inv, "query");
  if (!query) co_return inv.respond.reject(query.error());
  answer(inv.respond, co_await commands::search_items(std::move(*query)));
}

runtime::awaitable<void> get_item_companions(app_handle, invocation inv) {
  auto id = arg<std::int64_t>(inv, "itemId");
  if (!id) co_return inv.respond.reject(id.error());
  answer(inv.respond, co_await commands::get_item_companions(*id));
}

runtime::awaitable<void> get_ddragon_version(app_handle, invocation inv) {
  answer(inv.respond, co_await commands::get_ddragon_version());
}

constexpr std::array command_table{
    command{"lcu_status", &lcu_status},
    command{"set_api_key", &set_api_key},
    command{"get_api_key", &get_api_key},
    command{"delete_api_key", &delete_api_key},
    command{"auth_status", &auth_status},
    command{"get_default_prompts", &get_default_prompts},
    command{"normalize_champion_key", &normalize_champion_key},
    command{"player_role_tags", &player_role_tags},
    command{"load_settings", nullptr, &load_settings},
    command{"save_settings", nullptr, &save_settings},
    command{"search_items", nullptr, &search_items},
    command{"get_item_companions", nullptr, &get_item_companions},
    command{"get_ddragon_version", nullptr, &get_ddragon_version},
};

const command* find(std::string_view name) {
  for (const auto& c : command_table)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

bool invoke_handler(const app_handle& app, invocation& inv) {
  const command* c = find(inv.name);
  if (!c) return false;
  if (c->immediate) {
    invocation mine = std::move(inv);
    c->immediate(app, mine);
  } else {
    runtime::spawn(app.executor(), c->task(app, std::move(inv)));
  }
  return true;
}

void dispatch(const app_handle& app, invocation inv) {
  if (!invoke_handler(app, inv)) inv.respond.reject("Command " + inv.name + " not found");
}

}  // namespace lib
