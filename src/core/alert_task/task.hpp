#pragma once

// The in-game alert task of one game: reads the game's Live Client Data
// every few seconds, runs the alert rules over each reading, shows every
// alert on the page ("game-alert") and queues it for the game's alert
// speaker, and sends the rules' diagnostic lines to the page's log.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/shared_settings.hpp"
#include "speech/briefing_done.hpp"
#include "runtime/asio.hpp"
#include "runtime/task.hpp"
#include "stats/records.hpp"

namespace alert_task {

// Take one text each; called only from the alert loop.
using alert_sink = std::function<void(std::string)>;
using log_sink = std::function<void(std::string)>;

// Starts the game's alert speaker (untracked; it ends after the alert loop
// has ended, see speech/speaker.hpp) and the alert loop, joined by an
// unbounded channel of alert texts; both join the application's long-lived
// tasks. Gives the alert loop's handle: aborting it closes the channel.
runtime::task_handle<> spawn(const lib::app_handle& app, std::shared_ptr<lib::SharedSettings> settings,
                             const std::vector<stats::LivePlayer>& roster, std::string session_id,
                             speech::BriefingDone briefing_done);

// The alert loop's body; it has no end of its own. Reads at once, then
// `endpoints.alert_poll` after each reading, over one loopback client. A
// reading that cannot be had (no game, no connection, untrusted certificate,
// a body that is not JSON) is skipped without a word; an error status whose
// body is JSON is evaluated like any reading. The settings are copied at the
// start, to build the alert state, and afresh for every reading. Fails only
// when its loopback client cannot be built.
runtime::awaitable<void> run_alert_loop(std::vector<stats::LivePlayer> roster,
                                        std::shared_ptr<lib::SharedSettings> settings, std::optional<alert_sink> alerts,
                                        std::optional<log_sink> logs);

}  // namespace alert_task
