#pragma once

// Commands from the page: one invocation = a name, one JSON object of
// arguments and a responder that answers exactly once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace lib {

// Answers one invocation exactly once: the first answer wins, later ones are
// dropped. A responder destroyed without an answer (a task that ended early
// or was aborted) rejects the invocation, so the page never waits forever.
class responder {
 public:
  using answer_fn = std::function<void(bool ok, std::string_view value)>;

  responder() = default;
  responder(std::string command, answer_fn answer);
  responder(responder&& o) noexcept;
  responder& operator=(responder&&) noexcept;
  responder(const responder&) = delete;
  responder& operator=(const responder&) = delete;
  ~responder();

  // `json` is the answer as JSON text ("null" when there is no value).
  void resolve(std::string_view json);
  // `message` reaches the page unchanged as the rejection value.
  void reject(std::string_view message);

 private:
  void answer(bool ok, std::string_view value);

  std::string command_;
  answer_fn answer_;
};

// A responder that answers the page's invocation `id` through the app's page sink.
responder page_responder(const app_handle& app, std::uint64_t id, std::string command);

struct invocation {
  std::string name;
  nlohmann::json args;  // an object; keys the command does not use are ignored
  responder respond;
};

// Runs the command `inv.name`: immediate commands at once on the calling
// thread, task commands as detached tasks on the app's executor; the
// invocation is taken over. Gives false, leaving `inv` untouched and
// unanswered, when no command has that name.
bool invoke_handler(const app_handle& app, invocation& inv);

// The names of the program's commands, in table order.
std::vector<std::string_view> command_names();

// What the bridge does with an invocation: `invoke_handler`, and the
// rejection "Command {} not found" when it was not handled.
void dispatch(const app_handle& app, invocation inv);

}  // namespace lib
