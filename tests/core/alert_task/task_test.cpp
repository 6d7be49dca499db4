// The in-game alert task against a fake game on 127.0.0.1: what it shows,
// what it hands to the speaker, and how it lives and ends.

#include "alert_task/task.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shared_settings.hpp"
#include "live_client/live_client.hpp"
#include "orchestrator/pipeline_world.hpp"
#include "runtime/task.hpp"

namespace {

using namespace pipeline_test;
using test_support::reply;
using test_support::run_async;
using lines = std::vector<std::string>;

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// The roster as the pipeline has it, from the game's first reading.
std::vector<stats::LivePlayer> roster() { return live_client::parse_all_game_data(live_document(0)); }

class AlertTask : public testing::Test {
 protected:
  AlertTask() {
    settings = std::make_shared<lib::SharedSettings>(w.own_keys());
    w.start_tasks();
  }

  // The alert loop with sinks that record, on the application's run time.
  runtime::task_handle<> run_loop() {
    alert_task::alert_sink alerts = [this](std::string t) {
      std::lock_guard lock(m);
      seen.push_back("alert " + t);
    };
    alert_task::log_sink logs = [this](std::string t) {
      std::lock_guard lock(m);
      seen.push_back("log " + t);
    };
    return runtime::spawn(w.app.executor(), alert_task::run_alert_loop(roster(), settings, alerts, logs));
  }
  // Aborts the loop and waits for its end.
  static void stop(const runtime::task_handle<>& loop) {
    loop.abort();
    (void)run_async(loop.join());
  }

  world w;
  std::shared_ptr<lib::SharedSettings> settings;
  std::mutex m;
  lines seen;
};

TEST_F(AlertTask, ShowsAnAlertAtOnceAndSpeaksItOnceTheBriefingIsOver) {
  w.game.serve(dragon_soon());
  const auto done = speech::make_briefing_done();
  auto loop = alert_task::spawn(w.app, settings, roster(), "game-3", done);
  ASSERT_TRUE(w.page->wait_count("game-alert", 1));
  EXPECT_EQ(w.speech.requests().size(), 0u);  // not before the briefing ends
  done->store(true);
  ASSERT_TRUE(w.page->wait_count("tts-audio-chunk", 1));
  const auto t = w.transcript();
  ASSERT_EQ(t.size(), 2u) << testing::PrintToString(t);  // the same dragon is announced once
  ASSERT_TRUE(starts_with(t[0], "alert 드래곤이 ")) << t[0];
  EXPECT_EQ(t[1], "chunk 0/1 audio/wav RIFF" + t[0].substr(6));

  // Aborting the loop closes the channel: the speaker ends with it.
  EXPECT_EQ(w.app.long_lived().running(), 2u);
  loop.abort();
  EXPECT_TRUE(w.app.long_lived().wait_for(std::chrono::seconds(10)));
}

TEST_F(AlertTask, AnErrorStatusWithAJsonBodyIsStillAReading) {
  w.game.serve(reply::json(dragon_soon().dump(), 404));
  auto loop = run_loop();
  ASSERT_TRUE(w.game.server().wait_requests(3));
  stop(loop);
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(starts_with(seen[0], "alert 드래곤이 "));
}

TEST_F(AlertTask, AGameThatCannotBeReadIsPolledOnInSilence) {
  w.game.serve(reply::text("<html>loading</html>"));
  auto loop = run_loop();
  ASSERT_TRUE(w.game.server().wait_requests(5));  // a reading every pause, none evaluated
  w.game.serve(dragon_soon());
  const auto after = w.game.readings();
  ASSERT_TRUE(w.game.server().wait_requests(after + 2));
  stop(loop);
  std::lock_guard lock(m);
  EXPECT_EQ(seen.size(), 1u);  // only the readable one spoke
}

TEST_F(AlertTask, SavedSettingsReachTheRulesAtTheNextReading) {
  auto quiet = w.own_keys();
  quiet.alertObjectiveTimer = false;
  run_async(settings->replace(quiet));
  w.game.serve(dragon_soon());
  auto loop = run_loop();
  ASSERT_TRUE(w.game.server().wait_requests(3));
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(seen.empty());
  }
  run_async(settings->replace(w.own_keys()));  // the switch back on
  const auto after = w.game.readings();
  ASSERT_TRUE(w.game.server().wait_requests(after + 2));
  stop(loop);
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(starts_with(seen[0], "alert 드래곤이 "));
}

TEST_F(AlertTask, WithoutALoopbackAnchorTheTaskFailsAlone) {
  wiring::services s = *wiring::current();
  s.loopback_trust = nullptr;
  w.installed.reset();
  w.installed.emplace(std::move(s));
  auto loop = run_loop();
  const auto ended = run_async(loop.join());
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), runtime::task_error::failed);
  EXPECT_EQ(w.game.readings(), 0u);
}

}  // namespace
