/*
 * Replaces the running game's tasks with those of the next. A start aborts the old pipeline, then
 * resets the alert slot, whose new ticket the new pipeline needs to store its alert task; a stop
 * takes the same two steps and ignores the ticket. Handles change places under the slot's lock and
 * are aborted after it is released.
 */
#include "orchestrator/orchestrator.hpp"

#include <utility>

#include "orchestrator/collect.hpp"

namespace orchestrator {

AlertTaskSlot::ticket AlertTaskSlot::reset() {
  std::optional<runtime::task_handle<>> old;
  ticket next;
  {
    std::lock_guard lock(m_);
    old.swap(task_);
    next = ++current_;
  }
  if (old) old->abort();
  return next;
}

void AlertTaskSlot::store(ticket t, runtime::task_handle<> task) {
  std::optional<runtime::task_handle<>> dropped;
  {
    std::lock_guard lock(m_);
    // Once reset has handed out ticket 3, a store with ticket 2 takes the else branch and its task
    // is aborted below.
    if (t == current_) {
      dropped.swap(task_);
      task_ = std::move(task);
    } else {
      dropped = std::move(task);
    }
  }
  if (dropped) dropped->abort();
}

bool AlertTaskSlot::holds_task() const {
  std::lock_guard lock(m_);
  return task_.has_value();
}

Orchestrator::Orchestrator(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings)
    : app_(std::move(app)), settings_(std::move(settings)), alert_task_(std::make_shared<AlertTaskSlot>()) {}

void Orchestrator::abort_pipeline() {
  if (auto old = std::exchange(pipeline_task_, std::nullopt)) old->abort();
}

void Orchestrator::start_game(std::optional<std::string> game_id) {
  abort_pipeline();
  const auto game = alert_task_->reset();
  pipeline_task_ = app_.long_lived().add(
      runtime::spawn(app_.executor(), run_briefing(app_, settings_, alert_task_, game, std::move(game_id))));
}

void Orchestrator::stop() {
  abort_pipeline();
  (void)alert_task_->reset();
}

// `strand` reads `app` before `orchestrator` moves it away. Members initialise in declaration
// order, so `strand` must stay declared ahead of `orchestrator`.
SharedOrchestrator::SharedOrchestrator(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings)
    : strand(asio::make_strand(app.executor())), orchestrator(std::move(app), std::move(settings)) {}

}  // namespace orchestrator
