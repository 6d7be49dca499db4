/*
 * Runs the AI part of a briefing, from collected players to spoken text. The opening publishes the
 * players and a win-rate estimate; then each enabled mode sends its own prompt to the provider,
 * one after the other, and several answers are merged by a further narrator call. The result, or a
 * notice in place of a failure, is published as text, and only a real briefing goes on to speech.
 * Failures travel as values in `analysis` and become user-facing text at one point near the end.
 */
#include "orchestrator/ai.hpp"

#include <optional>
#include <utility>

#include "json_value/writer.hpp"
#include "app/events.hpp"
#include "orchestrator/prompt.hpp"
#include "speech/tts.hpp"
#include "stats/score.hpp"
#include "text/text.hpp"

namespace orchestrator::ai {

namespace {

constexpr std::uint32_t max_tokens = 1500;

// The answer's "text" when it is a string.
std::optional<std::string> text_of(const nlohmann::json& answer) {
  // An empty string counts as a text here; only a missing or non-string member gives nothing.
  // analyze_modes relies on that difference.
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find("text");
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The match is exact, so any other setting, the empty one included, gets the Korean rule.
std::string_view language_rule(std::string_view language) {
  if (language == "日本語") return "日本語のみで書いてください。";
  if (language == "English") return "Write in English only.";
  return "한국어로만 작성해.";
}

void log(const lib::app_handle& app, std::string_view text) { lib::emit_log_message(app, text); }

}  // namespace

// Asks for an object with "text" and nothing else. The answer is still checked by text_of, so a
// provider that strays from the schema does no harm to the reader.
nlohmann::json answer_schema() {
  return {{"type", "object"},
          {"properties", {{"text", {{"type", "string"}}}}},
          {"required", nlohmann::json::array({"text"})},
          {"additionalProperties", false}};
}

std::vector<std::string> number_sections(const std::vector<std::string>& answers) {
  std::vector<std::string> sections;
  // The number comes from the position in `answers`, not from the sections kept: {"a", "", "c"}
  // gives sections 1 and 3. Callers pass an empty text to leave a slot out without renumbering the
  // rest.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].empty()) continue;
    sections.push_back("[분석 " + std::to_string(i + 1) + "]\n" + answers[i]);
  }
  return sections;
}

std::string failure_text(const backend::analysis_failure& failure) {
  using kind = backend::analysis_failure::kind;
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new kind; the return after the switch covers values outside the enumeration.
  switch (failure.what) {
    case kind::payment_required:
      return "[충전이 필요합니다. 설정에서 잔액을 확인해주세요.]";
    case kind::request_failed:
      return "[AI 분석 오류: " + failure.detail + "]";
    case kind::client_unavailable:
      return "[백엔드 클라이언트 생성 실패: " + failure.detail + "]";
    case kind::login_required:
      return "[로그인 필요: 이메일 인증 후 AI 브리핑을 이용할 수 있어요.]";
  }
  return "[AI 분석 오류: " + failure.detail + "]";
}

// The trailing space matters: the analysis is appended directly after this sentence.
std::string win_sentence(const stats::WinRate& rate) {
  const auto pct = std::to_string(rate.myPct);
  return rate.uncertain ? "예상 승리 확률은 약 " + pct + "%로 추정됩니다! " : "예상 승리 확률은 " + pct + "%입니다! ";
}

// The prompt forbids stating the win probability because analyse_and_speak puts win_sentence in
// front of the narrator's text; without that rule the listener could hear it twice.
std::string narrator_prompt(const Settings& settings, std::string_view sections) {
  const std::string lines[] = {
      "<role>",
      "너는 여러 분석 결과를 하나의 매끄러운 음성 브리핑으로 편집하는 내레이터야. 각 분석은 이미 올바른 톤으로 쓰여 "
      "있으니 새로 다시 쓰지 말고, 중복 제거와 흐름 연결만 해서 이어붙여 — 어투나 문장 스타일을 바꾸지 마.",
      "출력 결과는 그대로 TTS에 입력된다.",
      std::string(language_rule(settings.briefingLanguage)),
      "</role>",
      "",
      "<data>",
      std::string(sections),
      "</data>",
      "",
      "<task>",
      "위 분석들을 하나의 연속된 브리핑으로 통합해:",
      "- 중복 내용은 한 번만 언급하고, 각 분석의 핵심 인사이트는 빠짐없이 담아라.",
      "- 수치·퍼센트(승률 %, KDA 수치 등)는 절대 언급하지 않는다(정성적 표현으로만).",
      "- \"예상 승리 확률은 X%입니다\" 같은 문장 금지 — 이미 앱이 별도로 보여준다.",
      "- 브리핑은 곧바로 내용으로 시작하고, 서식 없이 순수 텍스트 문장으로만 출력해.",
      "",
      prompt::style_guide(settings.briefingMaxWords),
      "</task>",
  };
  // The first line is set apart so that the separator falls between lines only; empty entries in
  // the array become blank lines.
  std::string out = lines[0];
  for (std::size_t i = 1; i < std::size(lines); ++i) out += "\n" + lines[i];
  return out;
}

awaitable<analysis> narrate(std::shared_ptr<const backend::AiProvider> provider, std::vector<std::string> answers,
                            Settings settings) {
  std::string request = narrator_prompt(settings, text::join(number_sections(answers), "\n\n"));
  const auto answer = co_await provider->analyze(std::move(request), answer_schema(), max_tokens);
  if (!answer) co_return util::unexpected(answer.error());
  // An answer without a usable text becomes "", which the caller treats as nothing to say, not as
  // an error with a notice.
  co_return text_of(*answer).value_or("");
}

awaitable<analysis> analyze_modes(util::expected<std::shared_ptr<const backend::AiProvider>, std::string> provider,
                                  Settings settings, std::vector<PlayerStats> players) {
  using kind = backend::analysis_failure::kind;
  if (!provider) co_return util::unexpected(backend::analysis_failure{kind::client_unavailable, provider.error()});

  // The order here is the order of the calls and of the numbered sections. Numbers follow the
  // answers, not the mode names: with mode1 off, the answer of mode2 is section 1.
  const std::pair<std::string_view, bool> modes[] = {
      {"mode1", settings.modes.mode1}, {"mode2", settings.modes.mode2}, {"mode4", settings.modes.mode4}};
  std::vector<analysis> answers;
  for (const auto& [mode, on] : modes) {
    if (!on) continue;
    std::string request = co_await prompt::build_prompt(std::string(mode), players, settings);
    auto answer = co_await (*provider)->analyze(std::move(request), answer_schema(), max_tokens);
    if (!answer) {
      // A failed mode does not stop the loop; its failure keeps a place among the answers and the
      // remaining modes still run.
      answers.emplace_back(util::unexpected(std::move(answer.error())));
    } else if (auto text = text_of(*answer)) {
      // An answer with no text at all adds no entry and so uses up no number, while an empty text
      // keeps its place.
      answers.emplace_back(std::move(*text));  // "" too
    }
  }
  if (answers.empty()) co_return std::string();
  // A lone answer needs no merging, so it is returned as it is, text or failure, and the narrator
  // call is saved.
  if (answers.size() == 1) co_return std::move(answers.front());

  // A failure is not briefing material: the narrator never sees one (its
  // number stays used), and when nothing else is left the first failure
  // is the result, so that its notice reaches the user unchanged.
  std::vector<std::string> material;
  std::optional<backend::analysis_failure> first_failure;
  bool any_material = false;
  // For the answers {failure, "", "C"} the material becomes {"", "", "C"}; number_sections then
  // drops the first two and the narrator sees only C, as section 3.
  for (auto& answer : answers) {
    if (!answer) {
      if (!first_failure) first_failure = answer.error();
      material.emplace_back();
    } else {
      // Must come before the move on the next line, which may leave the answer empty.
      any_material = any_material || !answer->empty();
      material.push_back(std::move(*answer));
    }
  }
  if (!any_material) {
    if (first_failure) co_return util::unexpected(std::move(*first_failure));
    co_return std::string();
  }
  // Reached even when just one non-empty text is left. A failure of the narrator call itself
  // becomes the result; the separate answers are not used in its place.
  co_return co_await narrate(std::move(*provider), std::move(material), std::move(settings));
}

namespace {

// Publishes the players and the win-rate estimate; gives the estimate.
stats::WinRate publish_opening(const lib::app_handle& app, const std::vector<PlayerStats>& players,
                               const std::string& my_team) {
  // Both events go out before any provider call, so players and estimate are available even when
  // the analysis later fails.
  app.publish(lib::PlayersCollected{players});
  const stats::WinRate rate = stats::estimate_win_rate(players, my_team);
  app.publish(lib::WinRateEstimate{rate});
  log(app, "예상 승률: " + std::to_string(rate.myPct) + "% vs " + std::to_string(rate.enemyPct) + "%");
  return rate;
}

// The phase after its opening: the analysis, the briefing and its speech.
awaitable<void> analyse_and_speak(lib::app_handle app, route::Route way, Settings settings,
                                  std::vector<PlayerStats> players, stats::WinRate rate, speech::BriefingDone done) {
  analysis raw;
  if (!way.signed_in) {
    log(app,
        "⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 입력하면 AI 음성 브리핑을 "
        "이용할 수 있습니다.");
    // Built here without asking a provider, so the missing login takes the same path as any other
    // failure and shows its notice as the briefing text.
    raw = util::unexpected(backend::analysis_failure{backend::analysis_failure::kind::login_required, ""});
  } else {
    lib::emit_briefing_state(app, "ANALYZING");
    log(app, "AI 분석 중...");
    raw = co_await analyze_modes(way.ai, settings, players);
  }

  // Nothing to say is a failure too: the empty text is shown, not spoken.
  const bool failed = !raw || raw->empty();
  // Three cases: a failure gives its notice, an empty analysis gives "", and otherwise the win
  // sentence comes first, so that 55 percent and "A" give "예상 승리 확률은 55%입니다! A" when the rate is
  // not uncertain.
  const std::string final_text = !raw ? failure_text(raw.error()) : failed ? "" : win_sentence(rate) + *raw;
  // Published before speech starts, so the text does not wait for the synthesis and stays
  // available if that fails.
  app.publish(lib::BriefingReady{final_text});
  log(app, "브리핑 완료.");

  if (failed) {
    // Leaves the "ANALYZING" state when no speech follows; a failed synthesis below does the same.
    lib::emit_briefing_state(app, "LCU_CONNECTED");
  } else {
    log(app, "음성 브리핑 재생 중...");
    auto spoken = co_await speech::speak(std::move(way.speech), final_text, app, settings);
    if (!spoken) {
      log(app, "⚠ TTS 합성 오류: " + spoken.error());
      lib::emit_briefing_state(app, "LCU_CONNECTED");
    }
  }
  // Reached after a failed analysis or failed speech too, so the flag means that the phase has
  // ended, not that it succeeded. The pointer may be null when nobody waits for it.
  if (done) done->store(true);
}

}  // namespace

awaitable<void> run_ai_phase(lib::app_handle app, route::Route way, Settings settings,
                             std::vector<PlayerStats> players, std::string my_team, speech::BriefingDone done) {
  // The estimate has to be taken before `players` is moved into the next call.
  const auto rate = publish_opening(app, players, my_team);
  co_await analyse_and_speak(std::move(app), std::move(way), std::move(settings), std::move(players), rate,
                             std::move(done));
}

// The variant for a caller that has no route yet: it builds one from the settings and the session,
// then continues exactly as the other overload does.
awaitable<void> run_ai_phase(lib::app_handle app, Settings settings, std::string session_id,
                             std::vector<PlayerStats> players, std::string my_team, speech::BriefingDone done,
                             bool is_test) {
  const auto rate = publish_opening(app, players, my_team);
  // The route after the opening: its session read is the phase's first wait.
  auto way = co_await route::build(settings, std::move(session_id), is_test, route::parts::analysis);
  co_await analyse_and_speak(std::move(app), std::move(way), std::move(settings), std::move(players), rate,
                             std::move(done));
}

}  // namespace orchestrator::ai
