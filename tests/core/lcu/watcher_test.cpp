// The watcher task against the fake League client: the events it emits, the
// connection flag, and what it does when the client is stale, rogue or
// restarted.

#include "lcu/watcher.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/events.hpp"
#include "runtime/task.hpp"
#include "runtime/task_group.hpp"
#include "support/async.hpp"
#include "support/fake_league_client.hpp"
#include "support/recording_page.hpp"
#include "support/services.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::fake_league_client;
using frame = fake_league_client::frame;
using event = test_support::recording_page::event;

// The root that signs the fake client's usual certificate becomes the trusted loopback anchor. A
// client with the other_ca certificate is refused under it.
wiring::services loopback_services() {
  wiring::services s;
  s.loopback_trust = std::make_shared<const http::trust>(http::trust::loopback(test_support::test_certs().ca_pem));
  return s;
}

std::vector<std::string> names(const std::vector<event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name);
  return out;
}

std::size_t count(const std::vector<event>& events, std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const event& e) { return e.name == name; }));
}

// Runs the watcher on its own I/O thread while the test body plays the League client. Events reach
// the test in two ways: the recording page keeps them in order with payload and time, and
// listeners note the connection flag at the moment of each connection event. A test writes a
// lockfile, calls start(), waits for the page to have enough events and then compares them.
class watcher : public ::testing::Test {
 protected:
  watcher() {
    app_.manage(state_);
    app_.set_page_sink(page_);
    // What "lcu_status" would answer at each event.
    app_.on<lib::LcuConnected>([this](const lib::LcuConnected&) { sample("lcu-connected"); });
    app_.on<lib::LcuSummonerInfo>([this](const lib::LcuSummonerInfo&) { sample("lcu-summoner-info"); });
    app_.on<lib::LcuDisconnected>([this](const lib::LcuDisconnected&) { sample("lcu-disconnected"); });
  }

  // Runs while the test thread may be waiting in flag_at, so the map is changed under the mutex
  // and the waiter is woken after each sample.
  void sample(const std::string& name) {
    std::lock_guard lock(m_);
    flag_at_[name].push_back(state_->connected.load());
    flagged_.notify_all();
  }

  // The watcher uses app_, and the search made by start() uses this fixture, so the task has to
  // end before the members go. The folder is removed after that.
  ~watcher() override {
    tasks_.abort_all();
    EXPECT_TRUE(tasks_.wait_for(5s)) << "the watcher did not end when aborted";
    fs::remove_all(dir_);
  }

  // Starts the watcher; it finds the lockfile when it exists.
  void start(std::chrono::milliseconds pause = 50ms) {
    lcu::watcher::options o;
    o.find_lockfile = [this]() -> std::optional<fs::path> {
      ++searches_;
      // Looked up afresh on each pass, so a test can write or replace the lockfile while the
      // watcher runs.
      if (fs::exists(lockfile_)) return lockfile_;
      return std::nullopt;
    };
    o.pause = pause;
    start(std::move(o));
  }
  // Sets both timeouts itself, whatever the caller put there; the search and the pause are the
  // caller's.
  void start(lcu::watcher::options o) {
    o.connect_timeout = 5s;
    o.request_timeout = 5s;
    tasks_.add(runtime::spawn(io_.executor(), lcu::watcher::run(app_, std::move(o))));
  }

  std::vector<event> events() const { return page_->events(); }

  // The page gets an event before the listeners run: wait until they have
  // seen as many of `name` as the page has.
  std::vector<bool> flag_at(const std::string& name) {
    // Counted before the lock is taken, as the number of samples to wait for. After 5 seconds the
    // samples so far are returned, and the caller's comparison fails instead of the test hanging.
    const auto on_page = count(events(), name);
    std::unique_lock lock(m_);
    flagged_.wait_for(lock, 5s, [&] { return flag_at_[name].size() >= on_page; });
    return flag_at_[name];
  }

  // Members are built in this order and destroyed in reverse: the trust is installed before
  // anything can connect, io_ exists before app_ takes its executor, and tasks_ goes first at the
  // end.
  const test_support::installed_services services_{loopback_services()};
  fs::path dir_ = test_support::make_temp_dir("lcu-watcher-");
  fs::path lockfile_ = dir_ / "lockfile";
  std::atomic<int> searches_{0};
  test_support::io_thread io_;
  lib::app_handle app_{io_.executor()};
  // Shared with app_, which manages the same object, so the test reads the very flag that the
  // watcher sets.
  std::shared_ptr<LcuConnectionState> state_ = std::make_shared<LcuConnectionState>();
  std::shared_ptr<test_support::recording_page> page_ = std::make_shared<test_support::recording_page>();
  // Guards flag_at_, which the listeners fill and the test thread reads.
  std::mutex m_;
  std::condition_variable flagged_;
  std::map<std::string, std::vector<bool>> flag_at_;
  runtime::task_group tasks_;
};

TEST_F(watcher, follows_one_game_through_the_client) {
  fake_league_client client;
  client.route("/lol-gameflow/v1/session", 200, R"({"phase":"InProgress","gameData":{"gameId":7391823746}})");
  // InProgress right after GameStart is the same game and gives no event, while the three phases
  // after it give "lcu-game-end" each. Lobby gives none, so seven phases become five events.
  client.add_script({frame::phase("Lobby"), frame::phase("ChampSelect"), frame::phase("GameStart"),
                     frame::phase("InProgress"), frame::phase("WaitingForStats"), frame::phase("PreEndOfGame"),
                     frame::phase("EndOfGame"), frame::close()});
  client.write_lockfile(lockfile_);
  start(10s);  // one pass only

  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 1));
  const auto seen = events();
  EXPECT_EQ(names(seen),
            (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-champ-select", "lcu-game-start",
                                      "lcu-game-end", "lcu-game-end", "lcu-game-end", "lcu-disconnected"}));
  EXPECT_EQ(seen[0].payload, "null");
  // Compared as parsed JSON, so neither the order of the members nor the escaping of the Korean
  // text matters.
  EXPECT_EQ(
      nlohmann::json::parse(seen[1].payload),
      nlohmann::json::parse(
          R"({"displayName":"테스트","gameName":"테스트","tagLine":"KR1","summonerId":12345,"summonerLevel":300})"));
  // The session holds the id as a number; the page gets it as text.
  EXPECT_EQ(seen[3].payload, R"({"gameId":"7391823746"})");
  EXPECT_EQ(seen.back().payload, "null");

  // The flag is up from "lcu-connected" until "lcu-disconnected".
  EXPECT_EQ(flag_at("lcu-connected"), std::vector<bool>{true});
  EXPECT_EQ(flag_at("lcu-summoner-info"), std::vector<bool>{true});
  EXPECT_EQ(flag_at("lcu-disconnected"), std::vector<bool>{false});
  EXPECT_FALSE(state_->connected.load());

  // The client saw its own password on every request and the exact
  // subscription.
  EXPECT_EQ(client.first_frames(), std::vector<std::string>{R"([5, "OnJsonApiEvent"])"});
  const auto requests = client.requests();
  // The summoner is asked for before the WebSocket opens, and the session once, at the game start.
  // InProgress does not ask again.
  ASSERT_EQ(requests.size(), 3u);  // summoner, WebSocket, session
  for (const auto& r : requests) EXPECT_TRUE(r.authorized) << r.path;
  EXPECT_EQ(requests[0].path, "/lol-summoner/v1/current-summoner");
  EXPECT_TRUE(requests[1].upgrade);
  EXPECT_EQ(requests[2].path, "/lol-gameflow/v1/session");
}

TEST_F(watcher, skips_what_is_not_a_phase_event_and_keeps_reading) {
  fake_league_client client;
  // Of the two 1 MiB texts, the first is a nest of arrays that is never closed; the second is
  // valid JSON, but an array of one element and so too short to carry a phase. The connection has
  // to outlive both, and the ping, for the last phase and the close to be read.
  client.add_script({
      frame::text("not json"),
      frame::binary(
          std::string(R"([8,"OnJsonApiEvent",{"uri":"/lol-gameflow/v1/gameflow-phase","data":"ChampSelect"}])")),
      frame::ping(),
      frame::text(R"({"uri":"/lol-gameflow/v1/gameflow-phase","data":"ChampSelect"})"),
      frame::text(R"([8,"OnJsonApiEvent"])"),
      frame::text(R"([8,"OnJsonApiEvent",{"uri":"/lol-champ-select/v1/session","data":"ChampSelect"}])"),
      frame::text(std::string(1 << 20, '[')),
      frame::text("[\"" + std::string(1 << 20, 'x') + "\"]"),
      frame::phase("ChampSelect"),
      frame::close(),
  });
  client.write_lockfile(lockfile_);
  // The list of events is compared whole, and a second pass would add another "lcu-connected"; the
  // long pause keeps it away.
  start(10s);

  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 1));
  EXPECT_EQ(names(events()),
            (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-champ-select", "lcu-disconnected"}));
}

TEST_F(watcher, a_game_start_without_a_session_carries_a_null_id) {
  fake_league_client client;  // answers the session request with its 404
  // A failed summoner request drops just the summoner event: the WebSocket is still opened and the
  // game start still arrives.
  client.route("/lol-summoner/v1/current-summoner", 500, "{}");
  client.add_script({frame::phase("GameStart"), frame::close()});
  client.write_lockfile(lockfile_);
  start(10s);

  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 1));
  const auto seen = events();
  // No summoner on a failed request, yet the watcher runs.
  EXPECT_EQ(names(seen), (std::vector<std::string>{"lcu-connected", "lcu-game-start", "lcu-disconnected"}));
  // The event is sent although the id is unknown; the member stays, with null as its value.
  EXPECT_EQ(seen[1].payload, R"({"gameId":null})");
}

TEST_F(watcher, a_summoner_of_null_is_passed_on) {
  fake_league_client client;
  // A successful answer whose body is null is still an answer, so the event is sent with it,
  // unlike after a failed request.
  client.route("/lol-summoner/v1/current-summoner", 200, "null");
  client.add_script({frame::close()});
  client.write_lockfile(lockfile_);
  start(10s);
  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 1));
  const auto seen = events();
  ASSERT_EQ(names(seen), (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-disconnected"}));
  EXPECT_EQ(seen[1].payload, "null");
}

TEST_F(watcher, a_stale_lockfile_gives_a_pair_of_events_every_pass) {
  std::uint16_t dead_port = 0;
  {
    // The fake client lives just long enough to pick a port and write the lockfile. After this
    // block the file remains and nothing listens on the port.
    fake_league_client gone;
    dead_port = gone.port();
    gone.write_lockfile(lockfile_);
  }
  const auto pause = 300ms;
  start(pause);
  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 3));
  const auto seen = events();
  // The watcher goes on while the test looks, so there may be more than the three pairs waited
  // for.
  ASSERT_GE(seen.size(), 6u);
  // Even places hold "lcu-connected": it follows from a lockfile that can be read, before the
  // client has been reached, so even a dead port gives the pair.
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(seen[i].name, i % 2 == 0 ? "lcu-connected" : "lcu-disconnected") << i << " (port " << dead_port << ")";
  // One pass per pause, plus the moment a refused connection takes.
  for (std::size_t i = 2; i < 6; i += 2) {
    // Measured from the end of one pass to the start of the next: at i = 2, from the first
    // "lcu-disconnected" to the second "lcu-connected". The pause is the lower bound; the extra
    // 500 ms leave room for a slow machine.
    const auto gap = seen[i].at - seen[i - 1].at;
    EXPECT_GE(gap, pause);
    EXPECT_LT(gap, pause + 500ms);
  }
  EXPECT_EQ(flag_at("lcu-connected"), (std::vector<bool>(flag_at("lcu-connected").size(), true)));
}

TEST_F(watcher, a_rogue_certificate_is_refused_and_tried_again) {
  // Its certificate comes from another root than the one installed by loopback_services.
  fake_league_client rogue(fake_league_client::certificate::other_ca);
  rogue.write_lockfile(lockfile_);
  start(50ms);
  // The second "lcu-disconnected" shows that a refused certificate does not end the watcher: it
  // tries again after the pause.
  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 2));
  const auto seen = events();
  EXPECT_EQ(count(seen, "lcu-summoner-info"), 0u);
  // Nothing got past the handshake: no request, no password sent.
  EXPECT_TRUE(rogue.requests().empty());
  EXPECT_EQ(rogue.tls_handshakes(), 0u);
}

TEST_F(watcher, follows_a_client_that_restarts_with_a_new_port_and_password) {
  fake_league_client client;
  // Without a close frame the connection stays up until the restart breaks it, so the watcher is
  // surely connected when the client goes away.
  client.add_script({frame::phase("ChampSelect")});  // stays open
  // After the restart the phase is the one seen last: nothing; then a game.
  client.add_script({frame::phase("ChampSelect"), frame::phase("GameStart"), frame::close()});
  client.write_lockfile(lockfile_);
  start(50ms);
  ASSERT_TRUE(page_->wait_count("lcu-champ-select", 1));

  const auto old_port = client.port();
  const auto new_port = client.restart("second-password");
  // With the same port again, the old lockfile would still lead to the client and the test would
  // not show that the new one was read.
  ASSERT_NE(new_port, old_port);
  // Until this write the watcher may still read the old port and fail there; the next pass after
  // it finds the new port and password.
  client.write_lockfile(lockfile_);

  ASSERT_TRUE(page_->wait_count("lcu-game-start", 1));
  const auto seen = events();
  // The second connection sends ChampSelect again, but the last phase outlives the connection, so
  // it is no change and gives no second event.
  EXPECT_EQ(count(seen, "lcu-champ-select"), 1u);
  EXPECT_EQ(count(seen, "lcu-game-start"), 1u);
  // Connections to the old port may have failed in between; every request
  // that reached the client carried the password of its lockfile.
  for (const auto& r : client.requests()) EXPECT_TRUE(r.authorized) << r.path;
  // One subscription for each of the two connections that got as far as the WebSocket.
  EXPECT_EQ(client.first_frames().size(), 2u);
}

TEST_F(watcher, an_http_lockfile_sends_rest_over_http_and_keeps_the_websocket_on_wss) {
  fake_league_client client;  // speaks TLS only: the plain REST requests fail
  client.add_script({frame::phase("ChampSelect"), frame::close()});
  // The protocol field of the lockfile applies to the REST requests alone.
  client.write_lockfile(lockfile_, "http");
  start(10s);
  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 1));
  // The summoner event is missing because its plain request failed; the phase still arrives, over
  // the WebSocket.
  EXPECT_EQ(names(events()), (std::vector<std::string>{"lcu-connected", "lcu-champ-select", "lcu-disconnected"}));
}

TEST_F(watcher, a_failed_search_or_an_unreadable_lockfile_counts_as_no_client) {
  fake_league_client client;
  client.add_script({frame::close()});
  // Four fields where five are needed, so the file exists but gives no credentials.
  std::ofstream(lockfile_) << "LeagueClient:1:2:three-fields-short";
  lcu::watcher::options o;
  // Atomic because the search runs on the I/O thread while the test thread reads the count.
  std::atomic<int> calls{0};
  o.find_lockfile = [&]() -> std::optional<fs::path> {
    // The passes differ by their number: the first search throws, the second returns the lockfile
    // with four fields, and the third puts a good one in its place before returning it.
    const int n = ++calls;
    if (n == 1) throw std::runtime_error("process list unavailable");
    if (n == 3) client.write_lockfile(lockfile_);
    return lockfile_;
  };
  o.pause = 20ms;
  start(std::move(o));
  ASSERT_TRUE(page_->wait_count("lcu-disconnected", 1));
  const auto seen = events();
  // The two failed passes left no trace on the page: its first event belongs to the pass that
  // found a good lockfile.
  EXPECT_EQ(seen.front().name, "lcu-connected");
  EXPECT_GE(calls.load(), 3);
}

}  // namespace
