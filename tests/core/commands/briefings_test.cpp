/*
 * Sends the test briefing and the replay through the dispatcher as the page would, and checks what
 * the page receives and what the fake services were asked. call() sends an invocation and waits
 * for its answer, but the work goes on in a task, so a test calls settle() before it reads the
 * complete list of events. That list is compared as lines whose first word tells the kind of
 * event, such as "log", "state", "ready" or "chunk". The settings saved beforehand decide whether
 * a command uses the user's own keys or the backend.
 */
#include "commands/briefings.hpp"

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_value/json_value.hpp"
#include "lib/invoke.hpp"
#include "app/shared_settings.hpp"
#include "orchestrator/ai.hpp"
#include "orchestrator/pipeline_world.hpp"
#include "stats/score.hpp"
#include "support/async.hpp"
#include "uuid_check.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pipeline_test::world;
using test_support::fake_anthropic;
using test_support::fake_backend;
using test_support::reply;
using lines = std::vector<std::string>;

// Written as it appears in the transcript, with the kind of event, "log", in front of the message.
const std::string login_notice =
    "log ⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 입력하면 AI 음성 브리핑을 "
    "이용할 수 있습니다.";

// The briefing commands called as the page calls them, their tasks running
// on the world's task thread.
class Briefings : public testing::Test {
 protected:
  // The app is given the settings object before any task can run. save() later replaces the
  // contents of that same object, so a test can choose its settings after the app has been set up.
  Briefings() {
    w.app.manage(saved);
    w.start_tasks();
  }

  void save(settings::Settings s) { test_support::run_async(saved->replace(std::move(s))); }

  // Sends one invocation (the dispatcher hands it back at once) and waits for its answer.
  test_support::recording_page::answer call(std::string name, json args = json::object()) {
    const auto id = next_id++;
    const auto before = std::chrono::steady_clock::now();
    // The name is copied and not moved, because the responder and the failure messages below still
    // need it.
    lib::dispatch(w.app, {name, std::move(args), lib::page_responder(w.app, id, name)});
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << name << " held up the caller";
    auto a = w.page->wait_answer(id);
    EXPECT_TRUE(a) << name << " was not answered";
    // An answer that never came is replaced by a failed one, so the test reports it through its
    // own checks and does not read an empty optional.
    return a.value_or(test_support::recording_page::answer{id, false, "<no answer>"});
  }

  // Waits until every task the commands started has ended.
  void settle() { ASSERT_TRUE(w.app.long_lived().wait_for(20s)); }

  // Each invocation was answered exactly once.
  void expect_one_answer_each() const {
    // Ids start at 1, so slot 0 stays unused: after two calls next_id is 3, the list has three
    // slots and ids 1 and 2 are checked. An answer with an id that was never given out makes at()
    // throw.
    std::vector<int> seen(next_id, 0);
    for (const auto& a : w.page->answers()) ++seen.at(a.id);
    for (std::uint64_t id = 1; id < next_id; ++id) EXPECT_EQ(seen[id], 1) << "invocation " << id;
  }

  // The players of the first "players-collected" event.
  std::vector<stats::PlayerStats> players_sent() const {
    for (const auto& e : w.page->events())
      if (e.name == "players-collected") {
        auto players = json_value::read<std::vector<stats::PlayerStats>>(json::parse(e.payload).at("players"));
        // Players that cannot be read are reported here and give an empty list, so callers check
        // the size before they rely on it.
        EXPECT_TRUE(players) << players.error();
        return players.value_or(std::vector<stats::PlayerStats>{});
      }
    ADD_FAILURE() << "no players-collected event";
    return {};
  }

  // The opening of an AI phase for the sample game the page received, the
  // user's team being "ORDER".
  lines opening() const {
    // The rate is worked out from the players the page was sent, because each test briefing makes
    // its own sample game and no fixed figure would fit. This can therefore be called only once
    // the players event has arrived.
    const auto rate = stats::estimate_win_rate(players_sent(), "ORDER");
    return {"players 10", "win-rate " + rate.serialize(),
            "log 예상 승률: " + std::to_string(rate.myPct) + "% vs " + std::to_string(rate.enemyPct) + "%"};
  }
  std::string win_sentence() const {
    return orchestrator::ai::win_sentence(stats::estimate_win_rate(players_sent(), "ORDER"));
  }

  static lines concat(std::initializer_list<lines> parts) {
    lines out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  world w;
  std::shared_ptr<lib::SharedSettings> saved = std::make_shared<lib::SharedSettings>(settings::Settings{});
  std::uint64_t next_id = 1;
};

// ---- The test briefing ------------------------------------------------------

TEST_F(Briefings, TestBriefingLoggedOutStopsAtTheLoginNotice) {
  // No sign_in comes before this, and that alone makes the user logged out.
  save(w.through_backend());
  auto a = call("run_test_briefing");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "null");
  settle();

  // Without a login the page still gets a "ready" text, which carries the reason, and then the
  // state that ends the briefing. There is no "state ANALYZING" line, as no analysis is started.
  EXPECT_EQ(w.transcript(), concat({{"log [테스트] 더미 데이터로 브리핑 실행 중..."},
                                    opening(),
                                    {login_notice, "ready " + orchestrator::ai::failure_text({backend::analysis_failure::kind::login_required, ""}),
                                     "log 브리핑 완료.", "state LCU_CONNECTED"}}));
  EXPECT_TRUE(w.backend.requests().empty());
  expect_one_answer_each();
}

TEST_F(Briefings, TestBriefingWithOwnKeysIsAnalysedAndSpoken) {
  save(w.own_keys());
  ASSERT_TRUE(call("run_test_briefing").ok);
  settle();

  // The fake analysis answers "분석", which follows the win sentence. The fake speech puts "RIFF"
  // before the text it is given, so the chunk line shows that the whole text was spoken, not only
  // the analysis.
  const std::string text = win_sentence() + "분석";
  EXPECT_EQ(w.transcript(), concat({{"log [테스트] 더미 데이터로 브리핑 실행 중..."},
                                    opening(),
                                    {"state ANALYZING", "log AI 분석 중...", "ready " + text, "log 브리핑 완료.",
                                     "log 음성 브리핑 재생 중...", "chunk 0/1 audio/wav RIFF" + text}}));

  // A sample game in lane order, one local player on the blue side.
  const auto players = players_sent();
  ASSERT_EQ(players.size(), 10u);
  int local = 0;
  for (std::size_t i = 0; i < players.size(); ++i) {
    // Even places belong to ORDER and odd ones to CHAOS, so ten players make five on each side.
    EXPECT_EQ(players[i].team, i % 2 == 0 ? "ORDER" : "CHAOS") << i;
    if (players[i].isLocalPlayer) {
      ++local;
      EXPECT_EQ(players[i].team, "ORDER");
    }
  }
  EXPECT_EQ(local, 1);
  EXPECT_EQ(w.anthropic.requests().size(), 1u);
  EXPECT_EQ(w.speech.requests().size(), 1u);
}

TEST_F(Briefings, TestBriefingsGoToTheBackendAsTestsEachUnderItsOwnSession) {
  w.sign_in();
  save(w.through_backend());
  // The second call does not wait for the first briefing to end, so the two may overlap.
  ASSERT_TRUE(call("run_test_briefing").ok);
  ASSERT_TRUE(call("run_test_briefing").ok);
  settle();

  const auto briefings = w.backend.requests(fake_backend::briefing);
  const auto speeches = w.backend.requests(fake_backend::speak);
  ASSERT_EQ(briefings.size(), 2u);
  ASSERT_EQ(speeches.size(), 2u);
  std::vector<std::string> briefing_sessions, speech_sessions;
  for (const auto& r : briefings) {
    const auto body = json::parse(r.body);
    EXPECT_EQ(body.at("isTest"), true);
    briefing_sessions.push_back(body.at("gameSessionId"));
  }
  for (const auto& r : speeches) {
    const auto body = json::parse(r.body);
    EXPECT_EQ(body.at("isTest"), true);
    speech_sessions.push_back(body.at("gameSessionId"));
  }
  for (const auto& s : briefing_sessions) EXPECT_TRUE(test_support::is_uuid_v4(s)) << s;
  EXPECT_NE(briefing_sessions[0], briefing_sessions[1]);
  // Overlapping briefings may reach the speech route in another order than the briefing route.
  // Sorting both lists compares which sessions were used, whatever the order.
  std::sort(briefing_sessions.begin(), briefing_sessions.end());
  std::sort(speech_sessions.begin(), speech_sessions.end());
  EXPECT_EQ(briefing_sessions, speech_sessions) << "each briefing is spoken under its own session";

  int games = 0;
  std::string first;
  for (const auto& e : w.page->events()) {
    if (e.name != "players-collected") continue;
    // The first event finds the counter at 0 and is kept; the second finds it at 1 and is compared
    // with the first.
    if (games++ == 0)
      first = e.payload;
    else
      EXPECT_NE(e.payload, first) << "every call makes a sample game of its own";
  }
  EXPECT_EQ(games, 2);
  // The sample players are there at once, so the page must not be shown the state for collecting
  // them.
  for (const auto& line : w.transcript()) EXPECT_NE(line, "state COLLECTING");
  expect_one_answer_each();
}

TEST_F(Briefings, TestBriefingAnswersBeforeTheAnalysisAndRunsOnUntilQuit) {
  save(w.own_keys());
  // The analysis never answers, which holds the task in its middle while the test looks at it.
  w.anthropic.serve(reply::stay_silent());
  ASSERT_TRUE(call("run_test_briefing").ok);
  // Waiting for this line also makes sure the transcript is not empty when front() is read.
  ASSERT_TRUE(w.wait_for_line("log AI 분석 중..."));
  EXPECT_EQ(w.transcript().front(), "log [테스트] 더미 데이터로 브리핑 실행 중...");
  for (const auto& line : w.transcript()) EXPECT_FALSE(line.starts_with("ready ")) << line;

  // Nothing but quitting ends it.
  EXPECT_EQ(w.app.long_lived().running(), 1u);
  // The task is still waiting for the silent analysis, so it has to be aborted before settle() can
  // see it end.
  w.app.long_lived().abort_all();
  settle();
}

// ---- The replay -------------------------------------------------------------

TEST_F(Briefings, ReplayOfNothingDoesNothing) {
  save(w.through_backend());
  auto a = call("replay_briefing", {{"text", ""}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "null");
  // Looked at before settle(), so that a task still at work would be counted.
  EXPECT_EQ(w.app.long_lived().running(), 0u);
  settle();
  EXPECT_TRUE(w.page->events().empty());
  EXPECT_TRUE(w.backend.requests().empty());
  EXPECT_TRUE(w.speech.requests().empty());
}

TEST_F(Briefings, ReplayNeedsItsText) {
  // A null text and a missing one are turned down with different messages, and in neither case
  // does an event reach the page.
  auto a = call("replay_briefing", {{"text", nullptr}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "invalid args `text` for command `replay_briefing`: invalid type: null, expected a string");
  a = call("replay_briefing");
  EXPECT_EQ(a.value, "command replay_briefing missing required key text");
  settle();
  EXPECT_TRUE(w.page->events().empty());
}

TEST_F(Briefings, ReplayThroughTheBackendIsATestUnderANewSession) {
  w.sign_in();
  save(w.through_backend());
  // The fake's own speech reply has no segments, as the row "backend_without_segments" shows, so
  // one is served here to give the replay something to play.
  w.backend.serve(fake_backend::speak, reply::json(R"({"segments":[{"audioBase64":"UklGRmE="}]})"));
  ASSERT_TRUE(call("replay_briefing", {{"text", "다시."}}).ok);
  ASSERT_TRUE(call("replay_briefing", {{"text", "다시."}}).ok);
  settle();

  const auto reqs = w.backend.requests(fake_backend::speak);
  ASSERT_EQ(reqs.size(), 2u);
  std::vector<std::string> sessions;
  for (const auto& r : reqs) {
    const auto body = json::parse(r.body);
    EXPECT_EQ(body.at("isTest"), true);
    EXPECT_EQ(body.at("text"), "다시.");
    sessions.push_back(body.at("gameSessionId"));
    EXPECT_TRUE(test_support::is_uuid_v4(sessions.back())) << sessions.back();
  }
  EXPECT_NE(sessions[0], sessions[1]);
  expect_one_answer_each();
}

struct replay_case {
  const char* name;
  // A function and not a ready value, because the settings come from the fixture's world, which
  // does not exist yet when the table is built.
  std::function<settings::Settings(world&)> setup;
  const char* text;
  lines after_start;  // the events after "브리핑 재재생 중..."
};
void PrintTo(const replay_case& c, std::ostream* os) { *os << c.name; }

class Replay : public Briefings, public testing::WithParamInterface<replay_case> {};

TEST_P(Replay, SpeaksAndEndsAsExpected) {
  save(GetParam().setup(w));
  auto a = call("replay_briefing", {{"text", GetParam().text}});
  // The answer is a success in every row, even where speech fails: failures reach the page as
  // events, not through the answer.
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "null");
  settle();
  EXPECT_EQ(w.transcript(), concat({{"log 브리핑 재재생 중..."}, GetParam().after_start}));
  expect_one_answer_each();
}

settings::Settings own_keys(world& w) { return w.own_keys(); }
settings::Settings logged_out(world& w) { return w.through_backend(); }
settings::Settings signed_in(world& w) {
  w.sign_in();
  return w.through_backend();
}
// The returned function keeps its own copy of the reply, since the one passed in is gone by the
// time the test runs. It signs in as well, because a logged-out replay ends before the reply would
// matter.
std::function<settings::Settings(world&)> backend_answering(reply r) {
  return [r](world& w) {
    w.backend.serve(fake_backend::speak, r);
    return signed_in(w);
  };
}

// A row with audio ends on its last chunk, while each row without any ends on "state
// LCU_CONNECTED". Chunks count from 0 with the total after the slash, so two segments give 0/2 and
// 1/2. A refusal by the backend shows its own message, but a failed call with the user's own key
// is reported as a network error with its status.
INSTANTIATE_TEST_SUITE_P(
    Table, Replay,
    testing::Values(
        replay_case{"own_key_audio", own_keys, "다시 들려줘.", {"chunk 0/1 audio/wav RIFF다시 들려줘."}},
        replay_case{
            "backend_segments",
            backend_answering(reply::json(R"({"segments":[{"audioBase64":"UklGRmE=","contentType":"audio/mpeg"},)"
                                          R"({"audioBase64":"UklGRmI=","contentType":"audio/mpeg"}]})")),
            "다시.",
            {"chunk 0/2 audio/mpeg RIFFa", "chunk 1/2 audio/mpeg RIFFb"}},
        replay_case{
            "backend_logged_out", logged_out, "다시.", {"log ⚠ TTS 오류: 로그인이 필요합니다", "state LCU_CONNECTED"}},
        replay_case{"backend_refuses",
                    backend_answering(reply::json(R"({"message":"잔액이 부족합니다"})", 402)),
                    "다시.",
                    {"log ⚠ TTS 오류: 잔액이 부족합니다", "state LCU_CONNECTED"}},
        replay_case{"hosted_function_fails",
                    [](world& w) {
                      // Replaces the speech fake's handler, so every request to it fails whatever
                      // text it carries.
                      w.speech.answer_with([](auto&, auto&) { return reply::json("{}", 500); });
                      return w.own_keys();
                    },
                    "다시.",
                    {"log ⚠ TTS 오류: 네트워크 오류: 서버 응답 500 Internal Server Error", "state LCU_CONNECTED"}},
        // Speech without audio: the page's waiting button must still come down.
        replay_case{"backend_without_segments", signed_in, "다시.", {"state LCU_CONNECTED"}},
        replay_case{"backend_with_empty_audio_only",
                    backend_answering(reply::json(R"({"segments":[{"audioBase64":""},{"audioBase64":""}]})")),
                    "다시.",
                    {"state LCU_CONNECTED"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
