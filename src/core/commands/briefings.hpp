#pragma once

// "run_test_briefing" and "replay_briefing": the briefing machinery outside a
// real game. Each command starts a task of its own and answers at once;
// everything the task does reaches the page as events. The tasks are marked
// as tests for the backend, run beside anything else (a live briefing
// included) and never touch the game's pipeline, its alerts or its
// briefing-done flag; only quitting the program ends them early.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/shared_settings.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"

namespace commands {

inline constexpr std::string_view test_briefing_started = "[테스트] 더미 데이터로 브리핑 실행 중...";
inline constexpr std::string_view replay_started = "브리핑 재재생 중...";

// Copies the saved settings, makes a random sample game and a new session id,
// logs `test_briefing_started`, then starts `test_briefing_task`.
runtime::awaitable<void> run_test_briefing(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings);

// The AI phase of a briefing on `players` for the team "ORDER", spoken as
// the briefing of a game would be.
runtime::awaitable<void> test_briefing_task(lib::app_handle app, settings::Settings settings, std::string session_id,
                                            std::vector<stats::PlayerStats> players);

// "replay_briefing" {text}: nothing at all for the empty text; otherwise
// copies the saved settings, makes a new session id and starts `replay_task`.
runtime::awaitable<void> replay_briefing(std::string text, lib::app_handle app,
                                         std::shared_ptr<lib::SharedSettings> settings);

// Logs `replay_started` and speaks `text`. A speech failure logs
// "⚠ TTS 오류: {}" and sets the state "LCU_CONNECTED"; so does speech that
// produced no audio at all, so that the page's waiting button always comes
// down. After audio the page returns to "LCU_CONNECTED" by itself.
runtime::awaitable<void> replay_task(lib::app_handle app, settings::Settings settings, std::string session_id,
                                     std::string text);

}  // namespace commands
