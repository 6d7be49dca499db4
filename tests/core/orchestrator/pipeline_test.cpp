// The road of one game through the shell's listeners: "lcu-game-start" in,
// the collection, the AI phase, the speech and the in-game alerts out as
// page events, and "lcu-game-end" stopping everything, with the fakes
// counting what is still asked of them.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/events.hpp"
#include "app/shared_settings.hpp"
#include "orchestrator/pipeline.hpp"
#include "orchestrator/pipeline_world.hpp"
#include "runtime/task.hpp"
#include "text/base64.hpp"

namespace {

using namespace pipeline_test;
using test_support::fake_backend;
using test_support::recorded_request;
using test_support::reply;
using lines = std::vector<std::string>;

// The even split expected throughout these tests, where no player has a rank to tip it.
const std::string even_rate = R"(win-rate {"myPct":50,"enemyPct":50,"uncertain":false})";
// Stands before the AI's text in both the ready line and the speech. The trailing space matters,
// as the tests append that text directly.
const std::string plain = "예상 승리 확률은 50%입니다! ";

// The backend's history of the ten live players: all found, none ranked.
std::string backend_players(std::string note_for = "", std::string note = "") {
  nlohmann::json list = nlohmann::json::array();
  const auto doc = live_document(0);
  for (const auto& p : doc["allPlayers"]) {
    const std::string name = p["riotIdGameName"];
    // The prefix "game_character_displayname_" is 27 characters long, so cutting it leaves "Ahri"
    // of "game_character_displayname_Ahri". `note` goes to the one player called `note_for`; with
    // the defaults every note is empty.
    list.push_back({{"summonerName", name},
                    {"tagLine", "KR1"},
                    {"puuid", "puuid-" + name},
                    {"tier", "UNRANKED"},
                    {"team", p["team"]},
                    {"champion", std::string(p["rawChampionName"]).substr(27)},
                    {"isLocalPlayer", name == "Blue2"},
                    {"matchNote", name == note_for ? note : ""}});
  }
  return list.dump();
}

// Speech of the backend: the text back as one segment of stand-in audio.
reply spoken(const recorded_request& req) {
  // The audio is "RIFF" plus the requested text, so a chunk line in the transcript shows which
  // text was spoken. One segment per reply gives "chunk 0/1".
  const auto body = nlohmann::json::parse(req.body);
  const auto audio = text::base64_encode("RIFF" + body["text"].get<std::string>());
  return reply::json(nlohmann::json{{"segments", {{{"contentType", "audio/wav"}, {"audioBase64", audio}}}}}.dump());
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, the standard variant.
bool is_uuid_v4(const std::string& id) {
  // Checked first, because the digits at 14 and 19 are read without a further bounds check.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
  }
  // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
  // variant allows only 8, 9, a or b.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

// Holds the fakes and the orchestrator of one test. The constructor prepares a run that succeeds;
// a test then changes `settings` or a fake's answer, calls start(), publishes a game start and
// waits for transcript lines or pending requests before it ends the game. Waiting for such a mark,
// not for a fixed time, is what places the end in a known phase.
class GameRoad : public testing::Test {
 protected:
  // Backend mode, signed in, unless told otherwise before start().
  GameRoad() {
    settings = w.through_backend();
    w.sign_in();
    w.backend.serve(fake_backend::players, reply::json(backend_players()));
    w.backend.serve(fake_backend::speak, [](const recorded_request& req) { return spoken(req); });
  }

  void start() {
    // The baseline for the leak checks: taken before the listeners exist, and compared once a game
    // has ended.
    tasks_before = runtime::running_tasks();
    // Settings are handed over here, so a test has to change them before start().
    w.app.manage(std::make_shared<lib::SharedSettings>(settings));
    // The member does not hide the namespace of the same name: a name before "::" is looked up
    // among namespaces and types only.
    orchestrator = orchestrator::listen_for_games(w.app);
    w.start_tasks();
  }
  void game_start(std::optional<std::string> game_id = "777") { w.app.publish(lib::LcuGameStart{std::move(game_id)}); }
  // "lcu-game-end", then waits until no task of the game is left.
  void game_end() {
    // Publishing alone proves nothing about the abort, so the wait belongs to the end; a task or
    // request still alive fails the test here.
    w.app.publish(lib::LcuGameEnd{});
    EXPECT_TRUE(wait_idle());
  }
  bool wait_idle() {
    // The pipeline and the alert loop go at once; the speaker once the
    // channel has closed. Then no request may be left with any fake.
    if (!w.app.long_lived().wait_for(std::chrono::seconds(10))) return false;
    return w.game.server().wait_pending(0) && w.backend.server().wait_pending(0) && w.speech.server().wait_pending(0) &&
           w.anthropic.server().wait_pending(0);
  }

  // The transcript without the alerts and their speech, which run beside
  // the pipeline.
  lines pipeline_lines() const {
    // One pass is enough because an alert is shown before it is spoken: its text is already in
    // `alerts` when the chunk ending in "RIFF" plus that text comes up.
    lines out;
    std::vector<std::string> alerts;
    for (const auto& l : w.transcript()) {
      if (starts_with(l, "alert ")) {
        alerts.push_back(l.substr(6));
        continue;
      }
      if (std::any_of(alerts.begin(), alerts.end(), [&](const auto& a) { return l.ends_with("RIFF" + a); })) continue;
      out.push_back(l);
    }
    return out;
  }

  // Declared first and so destroyed last: the fixture lets go of its orchestrator before the app
  // it listens on is gone.
  world w;
  settings::Settings settings;
  std::shared_ptr<orchestrator::Orchestrator> orchestrator;
  std::size_t tasks_before = 0;
};

// What a game logs up to the request for the players' histories. Tests that end a game in that
// phase expect exactly these lines.
const lines collected = {"state COLLECTING", "log 10명의 플레이어 정보를 수집하는 중...",
                         "log 10명 감지. 전적 수집 중..."};

// The lines from the collected players to the spoken briefing, for a run in which AI and speech
// both work. `text` has to include the leading win-rate sentence, since it is compared with the
// ready line and the audio alike.
lines briefing_of(const std::string& text) {
  return {"players 10",
          even_rate,
          "log 예상 승률: 50% vs 50%",
          "state ANALYZING",
          "log AI 분석 중...",
          "ready " + text,
          "log 브리핑 완료.",
          "log 음성 브리핑 재생 중...",
          "chunk 0/1 audio/wav RIFF" + text};
}

lines concat(lines a, const lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Follows a whole game with an alert due from the start. The alert must overtake the briefing on
// the page but queue behind it in the speech, and the game end must then add no line and leave no
// task.
TEST_F(GameRoad, FromGameStartToSpokenAlertsAndBackToNothing) {
  // Replaces the answer set by the fixture; Red1's note must come out as a warning between the
  // collection and the briefing.
  w.backend.serve(fake_backend::players, reply::json(backend_players("Red1", "최근 닉네임 변경")));
  // The dragon is near from the first reading on, and the briefing's speech
  // takes a while: the alert is shown at once but spoken after the briefing.
  w.game.serve(dragon_soon());
  w.backend.serve(fake_backend::speak, [](const recorded_request& req) {
    reply r = spoken(req);
    // Only the speech whose text holds the briefing's own word is held back, which gives the alert
    // time to be shown first.
    if (req.body.find("브리핑") != std::string::npos) r.delay = std::chrono::milliseconds(200);
    return r;
  });
  start();
  game_start();

  const std::string briefing_chunk = "chunk 0/1 audio/wav RIFF" + plain + "브리핑";
  // Two chunks are the briefing's and the alert's, so both have been spoken before the order is
  // compared.
  ASSERT_TRUE(w.page->wait_events([&](const auto& events) {
    const auto chunks =
        std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "tts-audio-chunk"; });
    return chunks >= 2;
  })) << testing::PrintToString(w.transcript());

  EXPECT_EQ(pipeline_lines(),
            concat(concat(collected, {"log ⚠ Red1 — 최근 닉네임 변경"}), briefing_of(plain + "브리핑")));
  const auto t = w.transcript();
  const auto alert = std::find_if(t.begin(), t.end(), [](const auto& l) { return starts_with(l, "alert 드래곤이 "); });
  ASSERT_NE(alert, t.end());
  const auto briefing_spoken = std::find(t.begin(), t.end(), briefing_chunk);
  EXPECT_LT(alert, briefing_spoken);                                                 // shown at once
  EXPECT_EQ(*(briefing_spoken + 1), "chunk 0/1 audio/wav RIFF" + alert->substr(6));  // spoken after the briefing

  // Every request carried this game's id.
  for (const auto& r : w.backend.requests()) EXPECT_EQ(nlohmann::json::parse(r.body)["gameSessionId"], "777");

  // `t` was taken after both chunks, so an equal size after the end means that the stop itself
  // reports nothing to the page.
  const auto before_end = t.size();
  game_end();
  EXPECT_EQ(w.app.long_lived().running(), 0u);
  EXPECT_EQ(runtime::running_tasks(), tasks_before);
  EXPECT_EQ(w.transcript().size(), before_end);
}

// With own keys the backend must stay out of it entirely. All ten look-ups fail, which costs one
// warning line but does not stop the briefing.
TEST_F(GameRoad, OwnKeysCollectThroughRiotAndSpeakThroughTheHostedFunction) {
  settings = w.own_keys();
  (void)w.credentials->write("riot_key", w.riot.api_key());  // every account answers 404 there
  // The scripted text follows the win-rate sentence, so the spoken line ends in both.
  w.anthropic.script({test_support::fake_anthropic::tool_answer({{"text", "분석"}})});
  start();
  game_start();
  ASSERT_TRUE(w.wait_for_line("chunk 0/1 audio/wav RIFF" + plain + "분석")) << testing::PrintToString(w.transcript());
  // The whole transcript can be compared here: the default document has no events and raises no
  // alert that could slip in between.
  EXPECT_EQ(w.transcript(),
            concat(concat(collected, {"log ⚠ 전적 조회 실패: 10/10명. Riot ID/지역/API 응답을 확인해주세요."}),
                   briefing_of(plain + "분석")));
  EXPECT_EQ(w.riot.requests().size(), 10u);  // one account look-up each
  EXPECT_TRUE(w.backend.requests().empty());
  game_end();
}

// The silent client holds the first reading open, so the end arrives before any player is known
// and the "10명 감지" line never appears.
TEST_F(GameRoad, AGameEndDuringThePollStopsEverything) {
  w.game.serve(reply::stay_silent());
  start();
  game_start();
  ASSERT_TRUE(w.game.server().wait_pending(1));
  game_end();
  EXPECT_EQ(w.transcript(), (lines{"state COLLECTING", "log 10명의 플레이어 정보를 수집하는 중..."}));
  EXPECT_EQ(w.app.long_lived().running(), 0u);  // no alert task was started
  EXPECT_EQ(runtime::running_tasks(), tasks_before);
}

TEST_F(GameRoad, AGameEndDuringTheCollectionStopsTheAlertsToo) {
  w.backend.serve(fake_backend::players, reply::stay_silent());
  w.game.serve(dragon_soon());
  start();
  game_start();
  // Both waits are needed: the pending request shows that the pipeline is stuck in the collection,
  // the alert that the alert loop already runs beside it. The end has to stop the two of them.
  ASSERT_TRUE(w.backend.server().wait_pending(1));
  ASSERT_TRUE(w.page->wait_count("game-alert", 1));
  game_end();
  EXPECT_EQ(pipeline_lines(), collected);
  EXPECT_TRUE(w.speech.requests().empty());
  EXPECT_TRUE(w.backend.requests(fake_backend::speak).empty());  // the alert was never spoken
  EXPECT_EQ(runtime::running_tasks(), tasks_before);
}

TEST_F(GameRoad, AGameEndDuringTheSpeechLeavesTheAlertsUnspoken) {
  w.backend.serve(fake_backend::speak, reply::stay_silent());
  w.game.serve(dragon_soon());
  start();
  game_start();
  // The log line marks the speech phase and the pending request shows that the briefing's audio is
  // being fetched. The alert's speech is still queued behind it, hence a single speak request
  // below.
  ASSERT_TRUE(w.wait_for_line("log 음성 브리핑 재생 중..."));
  ASSERT_TRUE(w.backend.server().wait_pending(1));
  game_end();
  const auto t = w.transcript();
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const auto& l) { return starts_with(l, "chunk"); }), 0);
  EXPECT_EQ(w.backend.requests(fake_backend::speak).size(), 1u);  // the briefing's only
  EXPECT_EQ(runtime::running_tasks(), tasks_before);
}

// A new start must replace a running game without a game end in between. The first game is held in
// its history request, so the second start meets it halfway.
TEST_F(GameRoad, ASecondStartAbortsTheFirstGame) {
  w.backend.serve(fake_backend::players, reply::stay_silent());
  start();
  game_start("1");
  ASSERT_TRUE(w.backend.server().wait_pending(1));
  // Swapped between the two starts: the first game's request stays unanswered, while the second
  // game gets its players.
  w.backend.serve(fake_backend::players, reply::json(backend_players()));
  game_start("2");
  ASSERT_TRUE(w.wait_for_line("chunk 0/1 audio/wav RIFF" + plain + "브리핑"));

  const auto t = w.transcript();
  // The opening lines appear twice and directly after each other, so the aborted game leaves no
  // error or closing state behind.
  EXPECT_EQ(concat(collected, concat({"state COLLECTING", "log 10명의 플레이어 정보를 수집하는 중...",
                                      "log 10명 감지. 전적 수집 중..."},
                                     briefing_of(plain + "브리핑"))),
            t);
  const auto players = w.backend.requests(fake_backend::players);
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(players[0].body)["gameSessionId"], "1");
  EXPECT_EQ(nlohmann::json::parse(players[1].body)["gameSessionId"], "2");
  EXPECT_TRUE(w.backend.server().wait_pending(0));  // the first game's request was abandoned
  game_end();
  EXPECT_EQ(runtime::running_tasks(), tasks_before);
}

TEST_F(GameRoad, NoTenPlayersAfterTwentyReadingsIsAnError) {
  // Nine players leave out "Red4", the last of the list. Such a reading is never kept, so the poll
  // uses up its twenty readings and has nothing to fall back on.
  w.game.serve(live_document(0, nlohmann::json::array(), 9));
  start();
  game_start();
  ASSERT_TRUE(w.wait_for_line("error Live Client API에서 플레이어 정보를 가져올 수 없습니다."));
  // The error line alone does not show that the pipeline is done; the task counts below need it to
  // have finished.
  EXPECT_TRUE(w.app.long_lived().wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(w.transcript(), (lines{"state COLLECTING", "log 10명의 플레이어 정보를 수집하는 중...", "state ERROR",
                                   "error Live Client API에서 플레이어 정보를 가져올 수 없습니다."}));
  EXPECT_EQ(w.game.readings(), 20u);
  EXPECT_EQ(w.app.long_lived().running(), 0u);  // no alert task was started
  game_end();  // finds nothing to stop
}

// A missing id is replaced once per game, not once per request: the briefing requests must carry
// the id already sent with the players request.
TEST_F(GameRoad, WithoutAGameIdTheSessionIdIsARandomUuid) {
  start();
  game_start(std::nullopt);
  ASSERT_TRUE(w.wait_for_line("log 브리핑 완료."));
  const auto players = w.backend.requests(fake_backend::players);
  ASSERT_EQ(players.size(), 1u);
  const std::string id = nlohmann::json::parse(players[0].body)["gameSessionId"];
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  for (const auto& r : w.backend.requests(fake_backend::briefing))
    EXPECT_EQ(nlohmann::json::parse(r.body)["gameSessionId"], id);
  game_end();
}

TEST_F(GameRoad, BackendModeWithoutASessionGoesOnWithPlaceholders) {
  (void)w.credentials->remove("session_token");
  start();
  game_start();
  // This state is the last line of a run without AI and speech, so the transcript is complete when
  // it arrives.
  ASSERT_TRUE(w.wait_for_line("state LCU_CONNECTED"));
  // The missing session is told twice, for the collection and for the briefing, and the run still
  // goes through: ten placeholders, an even win rate and a ready text asking for the login.
  EXPECT_EQ(w.transcript(),
            (lines{"state COLLECTING", "log 10명의 플레이어 정보를 수집하는 중...",
                   "log 10명 감지. ⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 "
                   "입력하면 전적 수집·AI 브리핑을 이용할 수 있습니다.",
                   "log ⚠ 전적 조회 실패: 10/10명. Riot ID/지역/API 응답을 확인해주세요.", "players 10", even_rate,
                   "log 예상 승률: 50% vs 50%",
                   "log ⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 입력하면 AI 음성 "
                   "브리핑을 이용할 수 있습니다.",
                   "ready [로그인 필요: 이메일 인증 후 AI 브리핑을 이용할 수 있어요.]", "log 브리핑 완료.",
                   "state LCU_CONNECTED"}));
  EXPECT_TRUE(w.backend.requests().empty());
  game_end();
}

// A game that ends while the session read of the collection is on the
// blocking pool (a keyring waiting to be unlocked) stops the briefing as soon
// as the read returns: nothing of it follows the end.
TEST_F(GameRoad, AGameEndDuringTheSessionReadStopsTheBriefingAfterTheRead) {
  (void)w.credentials->remove("session_token");
  w.credentials->read_delay = std::chrono::milliseconds(400);
  start();
  game_start();
  // Waits up to 20 s (2000 times 10 ms) for the read to begin, so that the end cannot come before
  // it.
  for (int i = 0; i < 2000 && w.credentials->reads_begun == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(w.credentials->reads_begun, 1);
  // 150 ms into a read of 400 ms: the game end falls while the read is still under way, and the
  // transcript copied next shows the state before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto before_end = w.transcript();
  // Returns only when the game's tasks are gone, so the comparison after it also covers what the
  // returning read might have set off.
  game_end();
  EXPECT_EQ(w.transcript(), before_end);
  EXPECT_EQ(before_end, (lines{"state COLLECTING", "log 10명의 플레이어 정보를 수집하는 중..."}));
  EXPECT_EQ(runtime::running_tasks(), tasks_before);
}

// Without a key the collection fails before any request to Riot. The error is logged, placeholders
// step in, and all ten then count as not found.
TEST_F(GameRoad, OwnKeysWithoutARiotKeyFallBackToPlaceholders) {
  settings = w.own_keys();
  settings.modes = {false, false, false};
  start();
  game_start();
  ASSERT_TRUE(w.wait_for_line("state LCU_CONNECTED"));
  const auto t = w.transcript();
  // Guards the range below, which skips the two opening lines and compares the third to the fifth.
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(lines(t.begin() + 2, t.begin() + 5),
            (lines{"log 10명 감지. 전적 수집 중...",
                   "log ⚠ 전적 수집 오류: Riot API 키가 없습니다. 설정에서 키를 입력하세요.. 더미 데이터로 대체합니다.",
                   "log ⚠ 전적 조회 실패: 10/10명. Riot ID/지역/API 응답을 확인해주세요."}));
  EXPECT_TRUE(w.riot.requests().empty());
  game_end();
}

// An empty list is a valid answer and is passed on as it is: "players 0" directly follows the
// collection line, with no placeholders and no failure warning.
TEST_F(GameRoad, AnEmptyBackendListIsNoFailure) {
  w.backend.serve(fake_backend::players, reply::json("[]"));
  settings.modes = {false, false, false};
  start();
  game_start();
  ASSERT_TRUE(w.wait_for_line("state LCU_CONNECTED"));
  const auto t = w.transcript();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[2], "log 10명 감지. 전적 수집 중...");
  EXPECT_EQ(t[3], "players 0");
  game_end();
}

TEST_F(GameRoad, RepeatedGameEndsAndSettingsUpdatesChangeNothing) {
  start();
  // Together with the settings update, this checks that events outside a game neither fail nor
  // keep the next game from starting.
  w.app.publish(lib::LcuGameEnd{});  // nothing runs yet
  w.app.publish(lib::SettingsUpdated{});
  game_start();
  ASSERT_TRUE(w.wait_for_line("chunk 0/1 audio/wav RIFF" + plain + "브리핑"));
  // The first round stops the game; the other two find nothing running and must still come back
  // idle.
  for (int i = 0; i < 3; ++i) game_end();  // the client passes three end phases
  EXPECT_EQ(w.app.long_lived().running(), 0u);
}

}  // namespace
