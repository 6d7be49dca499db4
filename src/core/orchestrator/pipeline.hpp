#pragma once

// The road of one game, top to bottom: the orchestrator hears the League
// client's game start and game end, and each game start runs the briefing
// pipeline of that game.
//
// One object for the whole run holds the running game's task group. A game
// start aborts the last game's group and makes a new one holding the new
// pipeline; the pipeline adds the game's alert task to it. A game end aborts
// the group. A task added to a group after its abort (a pipeline that was
// still on its way to its next suspension point) is aborted at once, so no
// alert task outlives its game. The tasks report through events themselves;
// the orchestrator holds no results.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/shared_settings.hpp"
#include "runtime/asio.hpp"
#include "runtime/task_group.hpp"

namespace orchestrator {

class Orchestrator {
 public:
  Orchestrator(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings);

  // Aborts the running game's tasks and starts the pipeline of a new game
  // with `game_id` (the League client's decimal id, or none). Never waits.
  void start_game(std::optional<std::string> game_id);

  // Aborts the running game's tasks; nothing happens when none run.
  void stop();

 private:
  lib::app_handle app_;
  std::shared_ptr<lib::SharedSettings> settings_;
  std::mutex m_;                               // start_game and stop one at a time
  std::shared_ptr<runtime::task_group> game_;  // the running game's tasks
};

// Builds the orchestrator over the managed SharedSettings (std::logic_error
// when none is registered) and registers its listeners of "lcu-game-start"
// and "lcu-game-end", which hold it from then on. They run during the
// event's publication and return at once.
std::shared_ptr<Orchestrator> listen_for_games(const lib::app_handle& app);

// The pipeline task of one game, its tasks in `game`: the settings copied at
// its start, the ten players, the route, the alert task, the histories, then
// the AI phase. Reports everything through events; the session id is
// `game_id`, or a new random UUID without one.
runtime::awaitable<void> run_briefing(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings,
                                      std::shared_ptr<runtime::task_group> game, std::optional<std::string> game_id);

}  // namespace orchestrator
