#pragma once

// The nine rule groups of the alert engine. Each is a function of the
// game's state, one reading and the game's players, teams and settings; it
// appends its alerts and log lines to `out` in the order it makes them.
// `evaluate` decides which groups run and in which order; a group assumes
// its switch is on.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_alerts/state.hpp"

namespace game_alerts {

// The parts of one reading every group looks at.
struct reading {
  const nlohmann::json& document;
  double game_time = 0;                     // "/gameData/gameTime", 0 when not a number
  const nlohmann::json* players = nullptr;  // "allPlayers" when it is an array
  const nlohmann::json* events = nullptr;   // "/events/Events" when it is an array

  static reading of(const nlohmann::json& document);
};

struct context {
  const reading& now;
  const std::vector<LivePlayer>& players;
  const GameTeams& teams;
  const settings::Settings& settings;
};

// The alerts (shown and spoken) and log lines (shown in the log panel) of
// one reading, each in the order the rules made them.
struct Output {
  std::vector<std::string> alerts;
  std::vector<std::string> logs;
};

// Game time after which the laning-phase groups (roaming, lane gap) rest.
inline constexpr double laning_phase_end = 840;

void global_ult(AlertState& state, const context& c, Output& out);        // 1  alertGlobalUlt
void heal_item_count(AlertState& state, const context& c, Output& out);   // 2  alertHealCounter
void objective_timers(AlertState& state, const context& c, Output& out);  // 3  alertObjectiveTimer
void inhibitor_timers(AlertState& state, const context& c, Output& out);  // 4  alertInhibitorTimer
void roaming_watch(AlertState& state, const context& c, Output& out);     // 5  alertRoaming
void lane_gap(AlertState& state, const context& c, Output& out);          // 6  alertLaneGap
void control_ward(AlertState& state, const context& c, Output& out);      // 7  alertControlWard
void item_purchases(AlertState& state, const context& c, Output& out);    // 8  always
void cs_watch(AlertState& state, const context& c, Output& out);          // 9  debugMode

}  // namespace game_alerts
