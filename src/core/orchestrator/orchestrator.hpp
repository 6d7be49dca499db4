#pragma once

// The per-game task holder: one object for the whole run, built by the
// shell's setup hook and driven by its "lcu-game-start" and "lcu-game-end"
// listeners. A game start aborts the previous game's pipeline and alert task
// and starts a new pipeline; a game end aborts both. It holds no results:
// the tasks report through events themselves.
//
// Locks, always in this order: the orchestrator's own (asynchronous, held
// across a whole start or stop), then the alert slot's (plain, held only to
// move one handle). A pipeline takes the slot's lock alone.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/strand.hpp>

#include "lib/app.hpp"
#include "lib/shared_settings.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/task.hpp"

namespace orchestrator {

// The handle of the current game's alert task. Each game start opens the
// slot for that game and hands its pipeline a ticket; a pipeline stores its
// alert task with the ticket. A pipeline whose game has since been stopped
// or replaced (its abort may still be on its way) holds a stale ticket, and
// its alert task is aborted instead of stored, so that no alert task
// outlives its game.
//
// Moving a handle cannot fail, so no holder of the lock ever leaves it in a
// broken state.
class AlertTaskSlot {
 public:
  using ticket = std::uint64_t;

  // Aborts and drops the stored task, makes every ticket handed out so far
  // stale, and gives the next game's ticket.
  ticket reset();

  // Stores `task` for the game of `t`, aborting a task it replaces; aborts
  // `task` instead when `t` is stale.
  void store(ticket t, runtime::task_handle<> task);

  bool holds_task() const;

 private:
  mutable std::mutex m_;
  std::optional<runtime::task_handle<>> task_;
  ticket current_ = 0;
};

class Orchestrator {
 public:
  Orchestrator(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings);

  // Aborts the running game's tasks and starts the pipeline of a new one
  // with `game_id` (the League client's decimal id, or none). Never waits.
  void start_game(std::optional<std::string> game_id);

  // Aborts the running game's tasks; nothing happens when none run.
  void stop();

  const std::shared_ptr<AlertTaskSlot>& alert_task() const { return alert_task_; }

 private:
  void abort_pipeline();

  lib::app_handle app_;
  std::shared_ptr<lib::SharedSettings> settings_;
  std::shared_ptr<AlertTaskSlot> alert_task_;
  std::optional<runtime::task_handle<>> pipeline_task_;
};

// The orchestrator behind its lock, shared by the shell's listeners. Their
// tasks start on one strand, so they reach the lock, and take effect, in the
// order of their events.
struct SharedOrchestrator {
  SharedOrchestrator(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings);

  asio::strand<asio::any_io_executor> strand;
  runtime::async_mutex lock;
  Orchestrator orchestrator;  // under `lock`
};

}  // namespace orchestrator
