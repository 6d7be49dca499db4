#pragma once

// The in-game alert engine's entry: one reading of the Live Client Data in,
// the alerts and log lines it gives out.

#include <vector>

#include <nlohmann/json.hpp>

#include "game_alerts/groups.hpp"
#include "game_alerts/state.hpp"
#include "settings/settings.hpp"

namespace game_alerts {

// Runs the rule groups over `reading` (the whole "allgamedata" document),
// in this order, each only while its switch in `settings` is on:
//   1 map-wide ultimates (alertGlobalUlt)    2 heal items (alertHealCounter)
//   3 objective timers (alertObjectiveTimer) 4 inhibitors (alertInhibitorTimer)
//   5 roaming (alertRoaming)                 6 lane gap (alertLaneGap)
//   7 control wards (alertControlWard)       8 item purchases (always)
//   9 CS watch, log lines only (debugMode)
// A group that is off neither reads the reading nor touches its part of
// `state`. Any document is accepted: missing or odd members take each rule's
// default. Never waits; needs the installed champion and item catalogues
// (which answer at once, loaded or not).
Output evaluate(AlertState& state, const nlohmann::json& reading, const std::vector<LivePlayer>& players,
                const GameTeams& teams, const settings::Settings& settings);

}  // namespace game_alerts
