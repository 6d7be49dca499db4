/*
 * Tests the task that speaks in-game alerts. Each test sends texts into a channel, sets the shared
 * flag that says the briefing is over, and compares the recorded transcript with the expected
 * lines. The speaker runs on a second thread, so tests call end_game() before reading the full
 * transcript.
 */
#include "speech/speaker.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include "orchestrator/pipeline_world.hpp"
#include "runtime/task.hpp"

namespace {

using namespace pipeline_test;
using test_support::recorded_request;
using test_support::reply;
using test_support::run_async;
using lines = std::vector<std::string>;

// One game's speaker over the fakes, its channel held by the test as the
// alert loop would hold it.
class AlertSpeaker : public testing::Test {
 protected:
  // Own keys unless other settings are given.
  explicit AlertSpeaker(std::optional<settings::Settings> s = std::nullopt) {
    settings = std::make_shared<lib::SharedSettings>(s.value_or(w.own_keys()));
    auto [tx, rx] = runtime::make_channel<std::string>();
    texts = std::move(tx);
    speaker = runtime::spawn(w.tasks.get_executor(),
                             speech::alert_speaker(w.app, settings, "game-9", std::move(rx), done));
    runner = std::thread([this] { w.tasks.run(); });
  }
  // A failed ASSERT can leave a test before end_game(). Aborting the speaker first lets run()
  // return, and the thread must be joined because destroying a joinable std::thread terminates the
  // program.
  ~AlertSpeaker() override {
    speaker.abort();
    if (runner.joinable()) runner.join();
  }

  // Closes the channel (the alert loop has ended) and waits for the speaker's end.
  void end_game() {
    // Dropping the sender must come before the join, or the speaker would go on waiting for texts.
    texts = {};
    runner.join();
    EXPECT_TRUE(speaker.finished());
  }
  std::string chunk(const std::string& text) { return "chunk 0/1 audio/wav RIFF" + text; }

  // Declared first, so it is destroyed after the members that use it.
  world w;
  std::shared_ptr<lib::SharedSettings> settings;
  speech::BriefingDone done = speech::make_briefing_done();
  runtime::channel_sender<std::string> texts;
  runtime::task_handle<> speaker;
  std::thread runner;
};

TEST_F(AlertSpeaker, SpeaksOnlyAfterTheBriefingIsOver) {
  texts.send("드래곤 1분 전");
  // QQ== decodes to A, which gives the first expected line. The alert was queued earlier but must
  // come second.
  w.app.emit("tts-audio-chunk", R"({"base64":"QQ==","index":0,"mimeType":"audio/wav","total":1})");  // the briefing's
  done->store(true);
  ASSERT_TRUE(w.wait_for_line(chunk("드래곤 1분 전")));
  end_game();
  EXPECT_EQ(w.transcript(), (lines{"chunk 0/1 audio/wav A", chunk("드래곤 1분 전")}));
}

// The flag is never set, so closing the channel discards the queued text.
TEST_F(AlertSpeaker, AGameStoppedBeforeTheBriefingEndedEndsItWithoutAWord) {
  texts.send("드래곤 1분 전");
  end_game();
  EXPECT_TRUE(w.speech.requests().empty());
  EXPECT_TRUE(w.transcript().empty());
}

TEST_F(AlertSpeaker, OnceTheBriefingIsOverWhatIsQueuedIsSpokenInOrderAfterTheClose) {
  done->store(true);
  texts.send("첫째");
  texts.send("   ");     // blank: dropped
  texts.send(" 둘째 ");  // spoken as received
  end_game();
  EXPECT_EQ(w.transcript(), (lines{chunk("첫째"), chunk(" 둘째 ")}));
}

TEST_F(AlertSpeaker, ASpeechFailureCostsOnlyThatAlert) {
  // Only the first text gets a 500 reply; the next must still be spoken.
  w.speech.answer_with([](const std::string& text, const recorded_request&) {
    return text == "실패" ? reply::json("{}", 500) : test_support::fake_speech::audio(text);
  });
  done->store(true);
  texts.send("실패");
  texts.send("성공");
  end_game();
  EXPECT_EQ(w.transcript(),
            (lines{"log ⚠ 인게임 알림 TTS 오류: 네트워크 오류: 서버 응답 500 Internal Server Error", chunk("성공")}));
}

class AlertSpeakerThroughBackend : public AlertSpeaker {
 protected:
  AlertSpeakerThroughBackend() : AlertSpeaker(backend_settings()) {}
  // Static because it is called before the base class is constructed.
  static settings::Settings backend_settings() { return settings::Settings{}; }  // the backend, signed out
};

TEST_F(AlertSpeakerThroughBackend, WithoutASessionAlertsAreNeitherSpokenNorLogged) {
  done->store(true);
  texts.send("바론 1분 전");
  end_game();
  EXPECT_TRUE(w.transcript().empty());
  EXPECT_TRUE(w.backend.requests().empty());
}

TEST_F(AlertSpeakerThroughBackend, ReadsTheSettingsAfreshForEveryText) {
  done->store(true);
  auto own = w.own_keys();
  // The speaker was started with signed-out settings, so speech here proves it didn't keep a copy
  // of them.
  run_async(settings->replace(own));  // the user switched to their own keys
  texts.send("바론 1분 전");
  end_game();
  EXPECT_EQ(w.transcript(), lines{chunk("바론 1분 전")});
}

}  // namespace
