#pragma once

// The AI phase of a briefing: publishes the players and the win-rate
// estimate, asks the AI service for one analysis per enabled mode (mode1,
// mode2, mode4, one after another), merges two or more analyses with a
// narrator request, puts the win sentence in front, publishes the briefing
// and has it spoken. It never fails: every outcome reaches the page as
// events. A failed request comes back as a bracketed marker text, which is
// shown but neither prefixed nor spoken.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/providers.hpp"
#include "lib/app.hpp"
#include "orchestrator/briefing_done.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"

namespace orchestrator::ai {

using runtime::awaitable;
using settings::Settings;
using stats::PlayerStats;

// The login marker of backend mode without a session.
inline constexpr std::string_view login_required_marker = "[로그인 필요: 이메일 인증 후 AI 브리핑을 이용할 수 있어요.]";

// The whole phase, run inside the caller's task. `done` (absent for a test
// briefing) is set when the phase ends, spoken or not; an aborted phase
// emits nothing more and leaves it alone. `is_test` reaches every backend
// request and the speech.
awaitable<void> run_ai_phase(lib::app_handle app, Settings settings, std::string session_id,
                             std::vector<PlayerStats> players, std::string my_team, BriefingDone done, bool is_test);

// The raw analysis: one answer as it is, two or more merged by the
// narrator, "" with none, or a marker text.
awaitable<std::string> analyze_modes(Settings settings, std::string session_id, std::vector<PlayerStats> players,
                                     bool is_test);

// The narrator's merge of `answers` (with the numbering of number_sections);
// "" when its answer carries no string "text".
awaitable<std::string> narrate(std::shared_ptr<const backend::AiProvider> provider, std::vector<std::string> answers,
                               Settings settings);

// {"type":"object","properties":{"text":{"type":"string"}},"required":["text"],"additionalProperties":false}
nlohmann::json answer_schema();

// "[분석 {n}]\n{answer}" per non-empty answer, n its 1-based position
// among all the answers (an empty answer uses up its number).
std::vector<std::string> number_sections(const std::vector<std::string>& answers);

// True for the empty text and for any text holding one of the failure
// markers "[충전이 필요", "[AI 분석", "[백엔드 클라이언트 생성 실패",
// "[로그인 필요".
bool is_failure_text(std::string_view raw);

// "예상 승리 확률은 {}%입니다! ", or "예상 승리 확률은 약 {}%로 추정됩니다! "
// when the estimate is uncertain.
std::string win_sentence(const stats::WinRate& rate);

// The narrator's prompt for these sections.
std::string narrator_prompt(const Settings& settings, std::string_view sections);

}  // namespace orchestrator::ai
