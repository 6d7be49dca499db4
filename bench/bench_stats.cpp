// Scoring one game: ten players with 20 recent matches each. Prints the time
// per game for the ten scores alone, for the win-rate estimate, and for the
// estimate plus the carry/slump pick of both teams (what a briefing does).

#include <chrono>
#include <cstdio>
#include <vector>

#include "stats/score.hpp"
#include "test_fixtures/dummy_game.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int rounds = 200'000;

std::vector<stats::PlayerStats> full_game() {
  test_fixtures::random_source rng(42);
  std::vector<stats::PlayerStats> game = test_fixtures::make_dummy_game(rng);
  for (std::size_t i = 0; i < game.size(); ++i) {
    auto& p = game[i];
    if (p.summonerName.empty()) {  // a hidden player: give it a name and a history
      p = test_fixtures::make_dummy_player(rng, test_fixtures::profile::even, "Bench.Player" + std::to_string(i), "KR1",
                                           p.champion, p.team, p.position, p.isLocalPlayer);
    }
    auto& m = p.recentMatches;
    for (std::size_t j = 0; m.size() < 20; ++j) m.push_back(m[j]);
  }
  return game;
}

template <class F>
void measure(const char* what, F&& run) {
  volatile double sink = 0;
  for (int i = 0; i < rounds / 10; ++i) sink = sink + run();  // warm up
  const auto t0 = clock_type::now();
  for (int i = 0; i < rounds; ++i) sink = sink + run();
  const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / rounds;
  std::printf("%-34s %9.1f ns/game\n", what, ns);
}

}  // namespace

int main() {
  const auto game = full_game();
  const auto order = stats::my_team_players(game, "ORDER");
  const auto chaos = stats::enemy_team_players(game, "ORDER");

  measure("ten player scores", [&] {
    double sum = 0;
    for (const auto& p : game) sum += stats::player_score(p);
    return sum;
  });
  measure("win-rate estimate", [&] { return double(stats::estimate_win_rate(game, "ORDER").myPct); });
  measure("estimate + best/worst of both", [&] {
    const auto w = stats::estimate_win_rate(game, "ORDER");
    const auto a = stats::best_and_worst(order);
    const auto b = stats::best_and_worst(chaos);
    return double(w.myPct) + double(a.has_value()) + double(b.has_value());
  });
}
