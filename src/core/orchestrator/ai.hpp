#pragma once

// The AI phase of a briefing: publishes the players and the win-rate
// estimate, asks the route's AI service for one analysis per enabled mode
// (mode1, mode2, mode4, one after another), merges two or more analyses with
// a narrator request, puts the win sentence in front, publishes the briefing
// and has it spoken. It never fails: every outcome reaches the page as
// events. A failed analysis is a value; its notice (`failure_text`) is shown
// but neither prefixed nor spoken.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "backend/providers.hpp"
#include "route/route.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "speech/briefing_done.hpp"
#include "stats/records.hpp"
#include "util/expected.hpp"

namespace orchestrator::ai {

using runtime::awaitable;
using settings::Settings;
using stats::PlayerStats;

// An analysis: the text, or why there is none.
using analysis = util::expected<std::string, backend::analysis_failure>;

// The notice shown for a failure, the one place it is worded:
//   payment_required    "[충전이 필요합니다. 설정에서 잔액을 확인해주세요.]"
//   request_failed      "[AI 분석 오류: {detail}]"
//   client_unavailable  "[백엔드 클라이언트 생성 실패: {detail}]"
//   login_required      "[로그인 필요: 이메일 인증 후 AI 브리핑을 이용할 수 있어요.]"
std::string failure_text(const backend::analysis_failure& failure);

// The whole phase on the briefing's route, run inside the caller's task.
// `done` (absent for a test briefing) is set when the phase ends, spoken or
// not; an aborted phase emits nothing more and leaves it alone.
awaitable<void> run_ai_phase(lib::app_handle app, route::Route way, Settings settings,
                             std::vector<PlayerStats> players, std::string my_team, speech::BriefingDone done);

// The same on a route of its own (`route::parts::analysis`), for a briefing
// outside a game. `is_test` reaches every backend request and the speech.
awaitable<void> run_ai_phase(lib::app_handle app, Settings settings, std::string session_id,
                             std::vector<PlayerStats> players, std::string my_team, speech::BriefingDone done,
                             bool is_test);

// The raw analysis: one answer as it is, two or more merged by the
// narrator, "" with none; a failure when the only answers are failures, or
// when there is no AI service (`client_unavailable` with its text).
awaitable<analysis> analyze_modes(util::expected<std::shared_ptr<const backend::AiProvider>, std::string> provider,
                                  Settings settings, std::vector<PlayerStats> players);

// The narrator's merge of `answers` (with the numbering of number_sections);
// "" when its answer carries no string "text".
awaitable<analysis> narrate(std::shared_ptr<const backend::AiProvider> provider, std::vector<std::string> answers,
                            Settings settings);

// {"type":"object","properties":{"text":{"type":"string"}},"required":["text"],"additionalProperties":false}
nlohmann::json answer_schema();

// "[분석 {n}]\n{answer}" per non-empty answer, n its 1-based position
// among all the answers (an empty answer uses up its number).
std::vector<std::string> number_sections(const std::vector<std::string>& answers);

// "예상 승리 확률은 {}%입니다! ", or "예상 승리 확률은 약 {}%로 추정됩니다! "
// when the estimate is uncertain.
std::string win_sentence(const stats::WinRate& rate);

// The narrator's prompt for these sections.
std::string narrator_prompt(const Settings& settings, std::string_view sections);

}  // namespace orchestrator::ai
