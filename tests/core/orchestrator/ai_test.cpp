/*
 * Runs the AI phase of a briefing against fake AI, backend and speech servers and compares what it
 * emits, in order. A run announces the players, the win rate and an opening log, asks one question
 * per mode that is on, lets a narrator merge the answers when at least two came back and one has
 * text, and shows the result. It then either plays speech or, when there is nothing to speak or
 * speech fails, returns to the connected state. Fakes hand out scripted answers in request order,
 * so scripts are set before the run. The remaining tests check an abort in mid-run and the wording
 * of prompts and failures.
 */
#include "orchestrator/ai.hpp"

#include <algorithm>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orchestrator/pipeline_world.hpp"
#include "orchestrator/prompt.hpp"
#include "runtime/task.hpp"

namespace {

using namespace pipeline_test;
using test_support::fake_anthropic;
using test_support::fake_backend;
using test_support::reply;
using test_support::run_async;
using lines = std::vector<std::string>;

// The phase rows all use the same ten players, for whom the estimate is exactly even and certain,
// so this event and the two texts below can be fixed strings.
const std::string even = R"(win-rate {"myPct":50,"enemyPct":50,"uncertain":false})";
// The space at the end separates the sentence from the briefing that follows it. Only a real
// briefing gets this prefix; failure notices and the empty briefing do not.
const std::string plain = "예상 승리 확률은 50%입니다! ";
const std::string opening_log = "log 예상 승률: 50% vs 50%";

// The narrator's data place: the text between its data tags.
std::string narrator_data(const test_support::recorded_request& req) {
  const auto body = nlohmann::json::parse(req.body);
  const std::string prompt = body["messages"][0]["content"];
  // Seven is the length of "<data>" and its line break, so the text starts right behind them. The
  // break before the closing tag is left out as well. The prompt must hold both tags.
  const auto from = prompt.find("<data>\n") + 7;
  return prompt.substr(from, prompt.find("\n</data>") - from);
}

// A successful answer, also when the text is empty. That differs from an error status, which the
// phase treats as a failure with a notice of its own.
reply says(std::string text) { return fake_anthropic::tool_answer({{"text", std::move(text)}}); }

struct phase_row {
  const char* name;
  // Prepares the world and the settings (own keys, mode1 on, by default).
  std::function<void(world&, settings::Settings&)> setup;
  lines events;
  // Counts the questions of the modes and the narrator's, on whichever of the two services the row
  // uses; speech requests are not included.
  std::size_t ai_requests = 0;
  // A list used as an optional: only its first entry is compared, and an empty list skips the
  // check.
  std::vector<std::string> narrator_sees;  // the data place of the narrator request, when there is one
};
void PrintTo(const phase_row& row, std::ostream* os) { *os << row.name; }

class AiPhase : public testing::TestWithParam<phase_row> {};

// The events of one run, in order and word for word; the flag is set at
// every ending.
TEST_P(AiPhase, EmitsInOrderAndSetsTheFlag) {
  world w;
  // Setup gets this copy by reference and may replace it as a whole, as the rows that go through
  // the backend do.
  auto settings = w.own_keys();
  GetParam().setup(w, settings);
  const auto done = speech::make_briefing_done();
  run_async(orchestrator::ai::run_ai_phase(w.app, settings, "game-1", ten_players(), "ORDER", done, false));

  EXPECT_EQ(w.transcript(), GetParam().events);
  EXPECT_TRUE(done->load());
  const auto requests = w.anthropic.requests().size() + w.backend.requests(fake_backend::briefing).size();
  EXPECT_EQ(requests, GetParam().ai_requests);
  if (!GetParam().narrator_sees.empty()) {
    // The size is asserted first because back() on an empty list is undefined. The narrator is
    // asked after all the modes, so its request is the last one.
    ASSERT_EQ(w.anthropic.requests().size(), GetParam().ai_requests);
    EXPECT_EQ(narrator_data(w.anthropic.requests().back()), GetParam().narrator_sees.front());
  }
}

settings::Modes modes(bool m1, bool m2, bool m4) { return {m1, m2, m4}; }

INSTANTIATE_TEST_SUITE_P(
    Answers, AiPhase,
    testing::Values(
        phase_row{"OneAnswerIsPrefixedAndSpoken",
                  [](world& w, settings::Settings&) { w.anthropic.script({says("A")}); },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready " + plain + "A",
                   "log 브리핑 완료.", "log 음성 브리핑 재생 중...", "chunk 0/1 audio/wav RIFF" + plain + "A"},
                  1},
        phase_row{
            "ThreeAnswersGoToTheNarratorWithTheirNumbers",
            [](world& w, settings::Settings& s) {
              s.modes = modes(true, true, true);
              // Three answers for the three modes and a fourth for the narrator. The empty second
              // answer leaves a gap, so the narrator sees sections 1 and 3.
              w.anthropic.script({says("A"), says(""), says("C"), says("합친 브리핑.")});
            },
            {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready " + plain + "합친 브리핑.",
             "log 브리핑 완료.", "log 음성 브리핑 재생 중...", "chunk 0/1 audio/wav RIFF" + plain + "합친 브리핑."},
            4,
            {"[분석 1]\nA\n\n[분석 3]\nC"}},
        phase_row{"AnEmptyFirstAnswerStillUsesItsNumber",
                  [](world& w, settings::Settings& s) {
                    // With the middle mode off, the last mode's answer is the second one asked
                    // for, and its section is numbered 2: numbers follow the questions asked, not
                    // the modes.
                    s.modes = modes(true, false, true);
                    w.anthropic.script({says(""), says("B"), says("B다.")});
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready " + plain + "B다.",
                   "log 브리핑 완료.", "log 음성 브리핑 재생 중...", "chunk 0/1 audio/wav RIFF" + plain + "B다."},
                  3,
                  {"[분석 2]\nB"}},
        phase_row{"AnAnswerWithoutStringTextIsDropped",
                  [](world& w, settings::Settings& s) {
                    s.modes = modes(true, true, false);
                    // A text that is not a string counts as no answer at all. One answer remains,
                    // so "B" is spoken as it is and no third request is made. An empty string, as
                    // in the row above, still counts and brings in the narrator.
                    w.anthropic.script({fake_anthropic::tool_answer({{"text", 5}}), says("B")});
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready " + plain + "B",
                   "log 브리핑 완료.", "log 음성 브리핑 재생 중...", "chunk 0/1 audio/wav RIFF" + plain + "B"},
                  2},
        phase_row{"AllModesOffIsAnEmptyBriefing",
                  [](world&, settings::Settings& s) { s.modes = modes(false, false, false); },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready ",
                   "log 브리핑 완료.", "state LCU_CONNECTED"},
                  0},
        phase_row{"AFailedAnswerIsNotNarrated",
                  [](world& w, settings::Settings& s) {
                    s.modes = modes(true, true, false);
                    // The failed answer still counts as the second one, so the narrator is asked,
                    // but it is given only section 1.
                    w.anthropic.script({says("A"), reply::json("{}", 529), says("A다.")});
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready " + plain + "A다.",
                   "log 브리핑 완료.", "log 음성 브리핑 재생 중...", "chunk 0/1 audio/wav RIFF" + plain + "A다."},
                  3,
                  {"[분석 1]\nA"}},
        phase_row{
            "OnlyFailuresGiveTheFirstOneUnnarrated",
            [](world& w, settings::Settings& s) {
              s.modes = modes(true, true, false);
              // Neither answer has text, so the narrator is not asked. The notice of the failure
              // is shown without the win sentence and not spoken. 529 is not a registered status,
              // hence the odd reason text.
              w.anthropic.script({reply::json("{}", 529), says("")});
            },
            {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...",
             "ready [AI 분석 오류: 서버 응답 529 <unknown status code>]", "log 브리핑 완료.", "state LCU_CONNECTED"},
            2},
        phase_row{"ABriefingThatQuotesAMarkerIsStillABriefing",
                  [](world& w, settings::Settings& s) {
                    s.modes = modes(true, true, false);
                    // Whether a text is a failure depends on how its request ended, not on what it
                    // says. This narration succeeded, so it gets the win sentence and is spoken.
                    w.anthropic.script({says("A"), says("B"), says("앞부분 [AI 분석 오류: x]")});
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...",
                   "ready " + plain + "앞부분 [AI 분석 오류: x]", "log 브리핑 완료.", "log 음성 브리핑 재생 중...",
                   "chunk 0/1 audio/wav RIFF" + plain + "앞부분 [AI 분석 오류: x]"},
                  3},
        phase_row{"AFailedNarrationIsShownNotSpoken",
                  [](world& w, settings::Settings& s) {
                    s.modes = modes(true, true, false);
                    // The good answers "A" and "B" are not used in place of the failed narration;
                    // its notice is the whole result.
                    w.anthropic.script({says("A"), says("B"), reply::json("{}", 500)});
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...",
                   "ready [AI 분석 오류: 서버 응답 500 Internal Server Error]", "log 브리핑 완료.",
                   "state LCU_CONNECTED"},
                  3},
        phase_row{
            "TheBillingNoticeIsShownNotSpoken",
            [](world& w, settings::Settings& s) {
              s = w.through_backend();
              // Without the sign-in the phase would end at the login notice and never reach the
              // 402. The server's own message is not shown; the notice for this status is a fixed
              // text.
              w.sign_in();
              w.backend.script(fake_backend::briefing, {reply::json(R"({"message":"잔액 부족"})", 402)});
            },
            {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...",
             "ready [충전이 필요합니다. 설정에서 잔액을 확인해주세요.]", "log 브리핑 완료.", "state LCU_CONNECTED"},
            1},
        phase_row{"BackendModeWithoutASessionAsksForTheLogin",
                  [](world& w, settings::Settings& s) { s = w.through_backend(); },
                  {"players 10", even, opening_log,
                   "log ⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 입력하면 AI "
                   "음성 브리핑을 이용할 수 있습니다.",
                   "ready [로그인 필요: 이메일 인증 후 AI 브리핑을 이용할 수 있어요.]", "log 브리핑 완료.",
                   "state LCU_CONNECTED"},
                  0},
        phase_row{"ABackendClientThatCannotBeBuiltIsAMarker",
                  [](world& w, settings::Settings& s) {
                    w.sign_in();
                    s = w.through_backend();
                    // The session is there, so the phase gets as far as ANALYZING. The plain http
                    // address is refused when the client is built, before any request, hence the
                    // count of 0.
                    s.backendBaseUrl = "http://example.com";
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...",
                   "ready [백엔드 클라이언트 생성 실패: 백엔드 주소는 https만 사용할 수 있습니다.]", "log 브리핑 완료.",
                   "state LCU_CONNECTED"},
                  0},
        phase_row{"BackendSpeechComesAsItsSegments",
                  [](world& w, settings::Settings& s) {
                    s = w.through_backend();
                    w.sign_in();
                    // The audio is Base64 for the single byte "A", which is what the chunk event
                    // shows: the segment is decoded and its content type passed on. The briefing
                    // is not scripted, so the backend fake gives its default text.
                    w.backend.serve(fake_backend::speak,
                                    reply::json(R"({"segments":[{"contentType":"audio/mpeg","audioBase64":"QQ=="}]})"));
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...", "ready " + plain + "브리핑",
                   "log 브리핑 완료.", "log 음성 브리핑 재생 중...", "chunk 0/1 audio/mpeg A"},
                  1},
        phase_row{"ASpeechErrorIsLoggedAfterWhatWasSent",
                  [](world& w, settings::Settings&) {
                    w.anthropic.script({says("하나. 둘.")});
                    // The briefing has already been shown when speech fails, so the error only
                    // adds a log line and the phase still returns to the connected state.
                    w.speech.answer_with([](const std::string&, const test_support::recorded_request&) {
                      return reply::json(R"({"error":"no"})", 500);
                    });
                  },
                  {"players 10", even, opening_log, "state ANALYZING", "log AI 분석 중...",
                   "ready " + plain + "하나. 둘.", "log 브리핑 완료.", "log 음성 브리핑 재생 중...",
                   "log ⚠ TTS 합성 오류: 네트워크 오류: 서버 응답 500 Internal Server Error", "state LCU_CONNECTED"},
                  1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AiPhaseWinSentence, TheUncertainEstimateIsHedged) {
  world w;
  w.anthropic.script({says("A")});
  auto players = ten_players();
  players[0].summonerName.clear();  // two hidden names on one side
  players[1].summonerName.clear();
  // No flag is passed here, so the phase has to work with a null one.
  run_async(orchestrator::ai::run_ai_phase(w.app, w.own_keys(), "game-1", players, "ORDER", nullptr, true));
  const auto t = w.transcript();
  // Events 1 and 5 are read by index below.
  ASSERT_GE(t.size(), 6u);
  const auto rate = nlohmann::json::parse(t[1].substr(t[1].find('{')));
  ASSERT_EQ(rate["uncertain"], true);
  // The percentage comes from the event emitted earlier, so the test ties the spoken number to the
  // displayed one without fixing the estimate itself.
  EXPECT_EQ(t[5], "ready 예상 승리 확률은 약 " + std::to_string(rate["myPct"].get<int>()) + "%로 추정됩니다! A");
}

TEST(AiPhaseWinSentence, TheTestMarkReachesEveryBackendRequest) {
  world w;
  w.sign_in();
  auto s = w.through_backend();
  s.modes = {true, true, false};
  run_async(orchestrator::ai::run_ai_phase(w.app, s, "test-uuid", ten_players(), "ORDER", nullptr, true));
  const auto briefings = w.backend.requests(fake_backend::briefing);
  ASSERT_EQ(briefings.size(), 3u);  // two modes and the narrator
  for (const auto& r : briefings) EXPECT_EQ(nlohmann::json::parse(r.body)["isTest"], true);
  const auto speech = w.backend.requests(fake_backend::speak);
  // The mark and the game id have to reach the speech request as well as the briefings.
  ASSERT_EQ(speech.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(speech[0].body)["isTest"], true);
  EXPECT_EQ(nlohmann::json::parse(speech[0].body)["gameSessionId"], "test-uuid");
}

TEST(AiPhaseRequests, EveryRequestCarriesTheSchemaAndTheTokenLimit) {
  world w;
  auto s = w.own_keys();
  s.modes = {true, false, true};
  run_async(orchestrator::ai::run_ai_phase(w.app, s, "g", ten_players(), "ORDER", nullptr, false));
  const auto reqs = w.anthropic.requests();
  // Two modes and the narrator; all three must carry the same limit and schema.
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body["max_tokens"], 1500);
    // The JSON library writes object keys in alphabetical order, so this comparison does not
    // depend on the order in which the schema was put together.
    EXPECT_EQ(
        body["tools"][0]["input_schema"].dump(),
        R"({"additionalProperties":false,"properties":{"text":{"type":"string"}},"required":["text"],"type":"object"})");
  }
}

// A task aborted while its credential read is on the blocking pool ends as
// soon as the read returns: nothing more is emitted and the flag stays unset.
TEST(AiPhaseAbort, AnAbortDuringTheSessionReadEndsThePhaseAfterTheRead) {
  world w;
  // Long enough for the abort to fall inside the read: the test waits 150 ms after the read has
  // begun, which leaves about 250 ms.
  w.credentials->read_delay = std::chrono::milliseconds(400);
  const auto done = speech::make_briefing_done();
  w.start_tasks();
  // Spawned instead of run to its end, because the test has to act while the phase is waiting.
  auto task = runtime::spawn(w.tasks.get_executor(),
                             orchestrator::ai::run_ai_phase(w.app, w.through_backend(), "game-1", ten_players(),
                                                            "ORDER", done, false));
  ASSERT_TRUE(w.page->wait_count("log-message", 1));  // the opening log, just before the session read
  // Polls for at most 200 times 10 ms, two seconds, so a read that never starts fails the
  // assertion below instead of hanging the test.
  for (int i = 0; i < 200 && w.credentials->reads_begun == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(w.credentials->reads_begun, 1);
  std::this_thread::sleep_for(150ms);
  const auto before_abort = w.transcript();
  task.abort();
  // Waits until the task has really ended, after the delayed read, so an event emitted late would
  // already be in the transcript compared below.
  const auto end = run_async(task.join());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), runtime::task_error::aborted);
  // Nobody is signed in, so a phase that went on after the read would have added the login log
  // line and its notice.
  EXPECT_EQ(w.transcript(), before_abort);
  EXPECT_EQ(before_abort, (lines{"players 10", even, opening_log}));
  EXPECT_FALSE(done->load());
}

struct language_row {
  const char* name;
  std::string language;
  std::string rule;
};
void PrintTo(const language_row& row, std::ostream* os) { *os << row.name; }

class NarratorLanguage : public testing::TestWithParam<language_row> {};

TEST_P(NarratorLanguage, FollowsTheSettingExactly) {
  settings::Settings s;
  s.briefingLanguage = GetParam().language;
  s.briefingMaxWords = 90;
  const auto prompt = orchestrator::ai::narrator_prompt(s, "[분석 1]\nA");
  const auto first_lines = "<role>\n너는 여러 분석 결과를 하나의 매끄러운 음성 브리핑으로 편집하는 내레이터야.";
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(prompt.rfind(first_lines, 0), 0u);
  // The language rule has to be the last line of the role, and the numbered sections must arrive
  // between the data tags unchanged.
  EXPECT_NE(prompt.find("출력 결과는 그대로 TTS에 입력된다.\n" + GetParam().rule +
                        "\n</role>\n\n<data>\n[분석 1]\nA\n</data>\n\n<task>\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("출력해.\n\n" + orchestrator::prompt::style_guide(90) + "\n</task>"), std::string::npos);
  EXPECT_EQ(prompt.back(), '>');
  // 22 line breaks in all: the 19 lines of the frame have 18 between them, "[분석 1]\nA" brings 1
  // and the style guide 3. A line added anywhere in the prompt changes the sum.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 18 + 1 + 3);  // 19 lines, the data's and the guide's own
}

// The setting is compared letter for letter: "english" is not "English" and falls back to Korean.
INSTANTIATE_TEST_SUITE_P(Languages, NarratorLanguage,
                         testing::Values(language_row{"Korean", "한국어", "한국어로만 작성해."},
                                         language_row{"Japanese", "日本語", "日本語のみで書いてください。"},
                                         language_row{"English", "English", "Write in English only."},
                                         language_row{"LowerCaseEnglishIsKorean", "english", "한국어로만 작성해."}),
                         [](const auto& row) { return std::string(row.param.name); });

struct failure_row {
  const char* name;
  backend::analysis_failure failure;
  std::string shown;
};
void PrintTo(const failure_row& row, std::ostream* os) { *os << row.name; }

class FailureText : public testing::TestWithParam<failure_row> {};

TEST_P(FailureText, WordsEachKindAsTheUserReadsIt) {
  EXPECT_EQ(orchestrator::ai::failure_text(GetParam().failure), GetParam().shown);
}

using kind = backend::analysis_failure::kind;
// Rows made by a function rather than braced temporaries: GCC 12 at -O2 and
// above reports the temporaries' strings as maybe uninitialised.
failure_row row(const char* name, kind what, const char* detail, const char* shown) {
  failure_row r{name, {}, shown};
  r.failure.what = what;
  r.failure.detail = detail;
  return r;
}
// The detail is put into the brackets as it is, so an empty one leaves "[AI 분석 오류: ]" with its
// colon and space. The payment and login notices are fixed sentences, and their rows give no
// detail.
const std::vector<failure_row> failure_rows = {
    row("PaymentRequired", kind::payment_required, "", "[충전이 필요합니다. 설정에서 잔액을 확인해주세요.]"),
    row("RequestFailed", kind::request_failed, "서버 응답 529 <unknown status code>",
        "[AI 분석 오류: 서버 응답 529 <unknown status code>]"),
    row("RequestFailedWithoutDetail", kind::request_failed, "", "[AI 분석 오류: ]"),
    row("ClientUnavailable", kind::client_unavailable, "로그인이 필요합니다",
        "[백엔드 클라이언트 생성 실패: 로그인이 필요합니다]"),
    row("LoginRequired", kind::login_required, "", "[로그인 필요: 이메일 인증 후 AI 브리핑을 이용할 수 있어요.]"),
};
INSTANTIATE_TEST_SUITE_P(Kinds, FailureText, testing::ValuesIn(failure_rows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(NumberSections, EmptyAnswersKeepTheirNumbers) {
  // A section's number is the answer's position counted from 1, so "B" at index 1 becomes 2 and
  // "D" at index 3 becomes 4. Answers without text are left out without moving the others up.
  EXPECT_EQ(orchestrator::ai::number_sections({"", "B", "", "D"}), (lines{"[분석 2]\nB", "[분석 4]\nD"}));
  EXPECT_TRUE(orchestrator::ai::number_sections({"", ""}).empty());
}

}  // namespace
