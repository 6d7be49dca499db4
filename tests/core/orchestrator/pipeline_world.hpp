#pragma once

// The outside world of a briefing, on 127.0.0.1: Data Dragon, the game's
// Live Client Data, the vendor's backend, the Riot API, the Anthropic API and
// the hosted speech function as fakes, a credential store in memory, the
// installed services pointing at them (with short pauses), and an
// application whose page records every event. Its tasks run on `tasks`,
// which start_tasks() runs on a thread of its own.
//
// `transcript()` gives the events as short lines, so that a test states the
// whole order at once:
//   "state COLLECTING", "log 10명의 ...", "error ...", "alert ...",
//   "players 10", "win-rate {...}", "ready <text>", "chunk 0/3 audio/wav <audio>"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <boost/asio/executor_work_guard.hpp>

#include "backend/session.hpp"
#include "byok/riot_limiter.hpp"
#include "champion_data/champion_data.hpp"
#include "http/client.hpp"
#include "item_data/item_data.hpp"
#include "app/app.hpp"
#include "live_game.hpp"
#include "settings/secure_store.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/fake_anthropic.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_riot.hpp"
#include "support/fake_speech.hpp"
#include "support/recording_page.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"
#include "text/base64.hpp"
#include "wiring/services.hpp"

namespace pipeline_test {

using namespace std::chrono_literals;

// A few champions with Korean names; anything else shows as its id.
inline std::string champion_json() {
  return R"({"type":"champion","version":"15.20.1","data":{
    "Ahri":{"id":"Ahri","name":"아리"},
    "Jinx":{"id":"Jinx","name":"징크스"},
    "Thresh":{"id":"Thresh","name":"쓰레쉬"},
    "Garen":{"id":"Garen","name":"가렌"},
    "LeeSin":{"id":"LeeSin","name":"리 신"},
    "Lux":{"id":"Lux","name":"럭스"},
    "Caitlyn":{"id":"Caitlyn","name":"케이틀린"},
    "Zed":{"id":"Zed","name":"제드"}}})";
}

// One line per event.
inline std::string summary(const test_support::recording_page::event& e) {
  const auto payload = nlohmann::json::parse(e.payload, nullptr, false);
  auto member = [&](const char* key) {
    return payload.is_object() && payload.contains(key) && payload[key].is_string() ? payload[key].get<std::string>()
                                                                                    : std::string("?");
  };
  if (e.name == "briefing-state") return "state " + member("state");
  if (e.name == "log-message") return "log " + member("message");
  if (e.name == "error-occurred") return "error " + member("message");
  if (e.name == "game-alert") return "alert " + member("message");
  if (e.name == "briefing-ready") return "ready " + member("text");
  if (e.name == "win-rate") return "win-rate " + e.payload;
  if (e.name == "players-collected")
    return "players " + std::to_string(payload.is_object() ? payload["players"].size() : 0);
  if (e.name == "tts-audio-chunk") {
    const auto audio = text::base64_decode(member("base64")).value_or("<not base64>");
    return "chunk " + std::to_string(payload["index"].get<int>()) + "/" + std::to_string(payload["total"].get<int>()) +
           " " + member("mimeType") + " " + audio;
  }
  return e.name + " " + e.payload;
}

// A player of the running game with nothing known of their history.
inline stats::PlayerStats player(std::string name, std::string team, std::string position, std::string champion,
                                 bool local = false) {
  stats::PlayerStats p;
  p.summonerName = std::move(name);
  p.tagLine = "KR1";
  p.tier = "UNRANKED";
  p.team = std::move(team);
  p.position = std::move(position);
  p.champion = std::move(champion);
  p.isLocalPlayer = local;
  return p;
}

// Ten players, the user the ORDER mid laner.
inline std::vector<stats::PlayerStats> ten_players() {
  const char* positions[] = {"TOP", "JUNGLE", "MID", "BOTTOM", "UTILITY"};
  const char* order[] = {"Garen", "LeeSin", "Ahri", "Jinx", "Thresh"};
  const char* chaos[] = {"Darius", "Zed", "Lux", "Caitlyn", "Nami"};
  std::vector<stats::PlayerStats> out;
  for (int i = 0; i < 5; ++i)
    out.push_back(player("우리" + std::to_string(i), "ORDER", positions[i], order[i], i == 2));
  for (int i = 0; i < 5; ++i) out.push_back(player("상대" + std::to_string(i), "CHAOS", positions[i], chaos[i]));
  return out;
}

// The memory store, with reads that take `read_delay` (none by default),
// as the keyring's do while it waits to be unlocked; counts the reads begun.
class slow_store : public secure_store::memory_store {
 public:
  util::expected<std::string, secure_store::store_error> read(std::string_view entry) override {
    ++reads_begun;
    std::this_thread::sleep_for(read_delay.load());
    return memory_store::read(entry);
  }
  std::atomic<std::chrono::milliseconds> read_delay{std::chrono::milliseconds(0)};
  std::atomic<int> reads_begun{0};
};

class world {
 public:
  world() {
    ddragon.serve_champions(test_support::reply::json(champion_json()));
    wiring::services s;
    s.endpoints = ddragon.endpoints();
    s.endpoints.anthropic = anthropic.base_url();
    s.endpoints.speech = speech.base_url();
    s.endpoints.live_client = game.base_url();
    s.endpoints.riot = riot.riot_base();
    s.endpoints.live_players_poll = 1ms;
    s.endpoints.alert_poll = 1ms;
    s.endpoints.speaker_wait = 1ms;
    s.remote = std::make_shared<const http::client>(remote);
    // Like the game's own certificate, the fake's is checked against the anchor only.
    s.loopback_trust =
        std::make_shared<const http::trust>(http::trust::anchor(test_support::test_certs().ca_pem, false));
    s.riot_limiter = std::make_shared<byok::riot::RiotLimiter>();
    s.champions = champion_data::catalogue::create(s.endpoints, remote);
    s.items = item_data::catalogue::create(s.endpoints, remote);
    s.credentials = credentials;
    s.session = std::make_shared<backend::session::token_store>(credentials);
    endpoints = s.endpoints;
    installed.emplace(std::move(s));
    app.set_page_sink(page);
    (void)credentials->write("anthropic_key", "sk-ant-test-key");
    (void)credentials->write("humelo_key", "humelo-test-key");
  }

  ~world() {
    stop_tasks();
    app.drop_listeners();  // they hold the orchestrator, which holds the handle
  }
  world(const world&) = delete;
  world& operator=(const world&) = delete;

  // Runs the application's tasks on a thread until stop_tasks().
  void start_tasks() {
    guard.emplace(tasks.get_executor());
    runner = std::thread([this] { tasks.run(); });
  }
  // Quits as the program does: aborts the long-lived tasks and waits for them.
  void stop_tasks() {
    app.long_lived().abort_all();
    if (runner.joinable()) {
      (void)app.long_lived().wait_for(std::chrono::seconds(5));
      // The HTTP thread may still be returning from handing the last answer
      // to a task here; the tasks' context must outlive that.
      io.drain();
      guard.reset();
      tasks.stop();
      runner.join();
      test_support::settle_blocking_pool();
    }
  }

  static http::trust trust() { return http::trust::anchor(test_support::test_certs().ca_pem); }

  void sign_in() { (void)credentials->write("session_token", backend.token()); }

  // Own keys: Anthropic and the hosted speech function.
  settings::Settings own_keys() const {
    settings::Settings s;
    s.aiBackendMode = "direct_key";
    return s;
  }
  // The vendor's backend.
  settings::Settings through_backend() const {
    settings::Settings s;
    s.backendBaseUrl = backend.base_url();
    return s;
  }

  // Every event but the League client's own, which the tests emit.
  std::vector<std::string> transcript() const {
    std::vector<std::string> out;
    for (const auto& e : page->events())
      if (!e.name.starts_with("lcu-")) out.push_back(summary(e));
    return out;
  }

  // Blocks until an event's line equals `line`; false after `limit`.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds limit = 20s) const {
    return page->wait_events(
        [&](const std::vector<test_support::recording_page::event>& events) {
          for (const auto& e : events)
            if (summary(e) == line) return true;
          return false;
        },
        limit);
  }

  test_support::io_thread io;  // hosts the HTTP clients
  http::client remote = http::client::create(io.executor(), trust()).value();
  test_support::ddragon_fake ddragon;
  test_support::fake_backend backend;
  test_support::fake_anthropic anthropic;
  test_support::fake_speech speech;
  live_game game;
  test_support::fake_riot riot;
  std::shared_ptr<slow_store> credentials = std::make_shared<slow_store>();
  std::optional<test_support::installed_services> installed;
  config::endpoints endpoints;
  std::shared_ptr<test_support::recording_page> page = std::make_shared<test_support::recording_page>();
  asio::io_context tasks;  // runs the application's tasks in tests that start any
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread runner;
  lib::app_handle app{tasks.get_executor()};
};

}  // namespace pipeline_test
