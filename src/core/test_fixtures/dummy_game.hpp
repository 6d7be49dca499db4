#pragma once

// Random sample games for the test briefing: ten players with season records
// and recent-match histories, each following one behaviour profile.

#include <random>
#include <string_view>
#include <vector>

#include "stats/records.hpp"

namespace test_fixtures {

// The random source of the generator; tests pass a seeded one.
using random_source = std::mt19937_64;

enum class profile : int {
  hot_streak = 0,
  strong = 1,
  even = 2,
  cold_streak = 3,
  weak = 4,
  hidden = 5,  // no name, no tag, no matches
};

// Ten players in the order TOP ORDER, TOP CHAOS, JUNGLE ORDER, ..., UTILITY
// CHAOS. Exactly one ORDER player is the local one.
std::vector<stats::PlayerStats> make_dummy_game(random_source& rng);

// The same with this thread's generator, seeded by the system.
std::vector<stats::PlayerStats> make_dummy_game();

// One player of the given profile.
stats::PlayerStats make_dummy_player(random_source& rng, profile kind, std::string_view name, std::string_view tag,
                                     std::string_view champion, std::string_view team, std::string_view position,
                                     bool is_local);

}  // namespace test_fixtures
