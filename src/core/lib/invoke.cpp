/*
 * Takes a call from the page to the table row of its name and sees that it is answered once.
 * dispatch hands the invocation to invoke_handler, which finds the row, and the row's adapter
 * fills the body's parameters from the JSON arguments and from program_scope. The responder
 * travels inside the invocation, into a task or onto another thread where the row needs it. Its
 * stored function is both the way to the page and the mark that no answer has been given yet.
 */
#include "lib/invoke.hpp"

#include <array>
#include <concepts>
#include <utility>

#include "commands/account.hpp"
#include "commands/briefings.hpp"
#include "commands/game.hpp"
#include "commands/gold.hpp"
#include "commands/items.hpp"
#include "commands/keys.hpp"
#include "commands/settings_commands.hpp"
#include "commands/speech_preview.hpp"
#include "commands/update.hpp"
#include "lib/command.hpp"
#include "seams/seams.hpp"
#include "wiring/services.hpp"

namespace lib {

responder::responder(std::string command, answer_fn answer)
    : command_(std::move(command)), answer_(std::move(answer)) {}

// A moved-from std::function need not be empty, so the exchange empties it; otherwise the source's
// destructor could reject a call that the new owner still has to answer.
responder::responder(responder&& o) noexcept
    : command_(std::move(o.command_)), answer_(std::exchange(o.answer_, nullptr)) {}

responder& responder::operator=(responder&& o) noexcept {
  // A call still held here would lose its way to the page when overwritten, so it is rejected
  // first. The check for self-assignment keeps an object from rejecting its own pending call.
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
  // The function is taken out before it is called, so a second answer or the destructor finds
  // nothing left to call. The exchange is not atomic: one responder must not be answered from two
  // threads at once.
  if (auto f = std::exchange(answer_, nullptr)) {
    // The destructor and the noexcept move assignment come through here too, and an exception
    // leaving either would end the program.
    try {
      f(ok, value);
    } catch (...) {
      // an answer that cannot be delivered (the window is gone) is dropped
    }
  }
}

responder page_responder(const app_handle& app, std::uint64_t id, std::string command) {
  return responder(std::move(command), [app, id](bool ok, std::string_view value) {
    // The page is looked up when the answer is given, not when the call arrives, so a task that
    // outlasts the page finds none and its answer is dropped.
    if (auto page = app.page()) page->deliver_answer(id, ok, value);
  });
}

namespace {

// The program's commands get the application, its managed state and the
// update installer of the services.
struct program_scope {
  app_handle app;

  template <class T>
    requires std::same_as<T, app_handle>
  const app_handle& provide() const {
    return app;
  }
  template <class T>
    requires std::same_as<T, std::shared_ptr<seams::installer_launcher>>
  T provide() const {
    return wiring::current()->installer;
  }
  // The installer's pointer is excluded because it would match both overloads and make the call
  // ambiguous. A parameter type that none of the overloads accepts counts as an argument from the
  // page: in a body taking an app_handle and a std::string, the string reads keys[0].
  template <class T>
    requires std::same_as<T, std::shared_ptr<typename T::element_type>> &&
             (!std::same_as<T, std::shared_ptr<seams::installer_launcher>>)
  T provide() const {
    return app.state<typename T::element_type>();
  }
  const asio::any_io_executor& executor() const { return app.executor(); }
};

template <auto Body>
consteval command_row<program_scope> command(std::string_view name, std::initializer_list<std::string_view> keys) {
  return row<Body, program_scope>(name, keys);
}

// Commands whose body returns an awaitable run as tasks; the key commands on
// the credential store's thread, in the order they arrived; the rest at once on
// the main thread.
constexpr std::array command_table{
    command<&commands::lcu_status>("lcu_status", {}),
    command<&commands::set_api_key>("set_api_key", {"account", "value"}),
    command<&commands::get_api_key>("get_api_key", {"account"}),
    command<&commands::delete_api_key>("delete_api_key", {"account"}),
    command<&commands::auth_status>("auth_status", {}),
    command<&commands::get_default_prompts>("get_default_prompts", {}),
    command<&commands::normalize_champion_key>("normalize_champion_key", {"key"}),
    command<&commands::player_role_tags>("player_role_tags", {"players"}),
    command<&commands::load_settings>("load_settings", {}),
    command<&commands::save_settings>("save_settings", {"settings"}),
    command<&commands::search_items>("search_items", {"query"}),
    command<&commands::get_item_companions>("get_item_companions", {"itemId"}),
    command<&commands::get_ddragon_version>("get_ddragon_version", {}),
    command<&commands::get_gold_diff>("get_gold_diff", {}),
    command<&commands::preview_tts>("preview_tts", {"provider", "voice", "emotion", "speed", "pitch", "volume"}),
    command<&commands::run_test_briefing>("run_test_briefing", {}),
    command<&commands::replay_briefing>("replay_briefing", {"text"}),
    command<&commands::request_login_code>("request_login_code", {"email"}),
    command<&commands::verify_login_code>("verify_login_code", {"email", "code"}),
    command<&commands::logout>("logout", {}),
    command<&commands::backend_credit_balance>("backend_credit_balance", {}),
    command<&commands::create_checkout_url>("create_checkout_url", {"amountKrw"}),
    command<&commands::download_and_apply_update>("download_and_apply_update", {"downloadUrl", "sha256"}),
};

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  // The names are views of the string literals in the table, so they stay valid after the vector
  // is gone.
  for (const auto& c : command_table) names.push_back(c.name);
  return names;
}

bool invoke_handler(const app_handle& app, invocation& inv) {
  const auto* c = find_row(command_table, inv.name);
  if (!c) return false;
  // Moved only once a row is found, so that dispatch still has the name and the responder for its
  // rejection. From here on `mine` owns the responder, and an exception unwinding through this
  // function rejects the call.
  invocation mine = std::move(inv);
  // The scope lives only until this statement ends; a row that starts a task copies it, and the
  // row, into the task.
  c->run(*c, program_scope{app}, mine);
  return true;
}

void dispatch(const app_handle& app, invocation inv) {
  if (!invoke_handler(app, inv)) inv.respond.reject("Command " + inv.name + " not found");
}

}  // namespace lib
