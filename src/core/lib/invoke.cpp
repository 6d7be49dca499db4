#include "lib/invoke.hpp"

#include <array>
#include <utility>

#include "champion_data/champion_data.hpp"
#include "json_value/json_value.hpp"
#include "lcu/connection_state.hpp"
#include "lib/args.hpp"
#include "runtime/task.hpp"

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

void normalize_champion_key(const app_handle&, invocation& inv) {
  auto key = arg<std::string>(inv, "key");
  if (!key) return inv.respond.reject(key.error());
  inv.respond.resolve(json_string(champion_data::normalize_key(std::move(*key))));
}

constexpr std::array commands{
    command{"lcu_status", &lcu_status},
    command{"normalize_champion_key", &normalize_champion_key},
};

const command* find(std::string_view name) {
  for (const auto& c : commands)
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
