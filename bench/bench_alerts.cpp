// One poll of the in-game alerts on the real 2025 "allgamedata" document
// (ten players, 86 events): parsing its text, reading the players from it
// (the records alone, and a whole read_players over loopback TLS from a
// fake game), and one evaluation with every rule group on. The parse is
// the floor of every 3-second poll; the evaluation should cost less.

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "champion_data/champion_data.hpp"
#include "game_alerts/evaluate.hpp"
#include "item_data/item_data.hpp"
#include "live_client/live_client.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/fake_http_server.hpp"
#include "support/live_client_captures.hpp"
#include "support/services.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

template <class F>
double measure(const char* what, int rounds, F&& run) {
  volatile std::size_t sink = 0;
  for (int i = 0; i < rounds / 10 + 1; ++i) sink = sink + run();  // warm up
  const auto t0 = clock_type::now();
  for (int i = 0; i < rounds; ++i) sink = sink + run();
  const double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count() / rounds;
  std::printf("%-46s %10.2f us\n", what, us);
  return us;
}

settings::Settings every_group_on() {
  settings::Settings s;
  s.alertGlobalUlt = s.alertHealCounter = s.alertObjectiveTimer = s.alertInhibitorTimer = true;
  s.alertRoaming = s.alertLaneGap = s.alertControlWard = s.debugMode = true;
  s.alertRoamingScope = s.alertControlWardScope = s.debugCsWatchScope = "team";
  s.itemAlertRules.push_back({-1, "완성 아이템", "team", true});
  s.itemAlertRules.push_back({-2, "회복 아이템", "team", true});
  return s;
}

}  // namespace

int main() {
  const std::string text = test_support::capture_text(test_support::riot_id_2025);
  const auto doc = nlohmann::json::parse(text);

  // The catalogues the rules read, loaded from a Data Dragon fake.
  test_support::io_thread io;
  test_support::ddragon_fake ddragon;
  wiring::services s;
  s.champions = champion_data::catalogue::create(ddragon.endpoints(), ddragon.client(io.executor()));
  s.items = item_data::catalogue::create(ddragon.endpoints(), ddragon.client(io.executor()));
  test_support::run_async(s.champions->load());
  test_support::run_async(s.items->load());
  test_support::installed_services installed(std::move(s));

  // The fake game, on a client that keeps its connection like the alert loop's.
  test_support::fake_http_server game;
  game.route(std::string(live_client::all_game_data_path), test_support::reply::json(text));
  config::endpoints ep;
  ep.live_client = game.base_url();
  auto client =
      http::client::create(io.executor(), http::trust::anchor(test_support::test_certs().ca_pem, false)).value();

  const auto players = live_client::parse_all_game_data(doc);
  const auto teams = game_alerts::GameTeams::from(players);
  const auto settings = every_group_on();

  std::printf("document: %zu bytes, %zu players, %zu events\n", text.size(), players.size(),
              doc["events"]["Events"].size());
  const double parse = measure("parse the text (nlohmann)", 2000, [&] { return nlohmann::json::parse(text).size(); });
  measure("records from the parsed document", 20000, [&] { return live_client::parse_all_game_data(doc).size(); });
  measure("read_players over loopback TLS", 200,
          [&] { return test_support::run_async(live_client::read_players(client, ep)).size(); });

  auto state = game_alerts::AlertState::create(players, settings);
  const double first = measure("evaluate, first reading of a game", 2000, [&] {
    auto fresh = game_alerts::AlertState::create(players, settings);
    return game_alerts::evaluate(fresh, doc, players, teams, settings).logs.size();
  });
  const double steady = measure("evaluate, every later reading", 20000, [&] {
    return game_alerts::evaluate(state, doc, players, teams, settings).logs.size();
  });
  std::printf("evaluate / parse: %.3f (later readings), %.3f (first reading, state built included)\n", steady / parse,
              first / parse);
}
