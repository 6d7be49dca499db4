/*
 * Passes one reading through a table of rule groups and collects what they append to a single
 * output. The document is first split into game time, players and events, then bundled by
 * reference with the game's players, teams and settings. Groups run one after another on the same
 * state, so the table's order settles the order of the output.
 */
#include "game_alerts/evaluate.hpp"

#include "live_client/document.hpp"

namespace game_alerts {

reading reading::of(const nlohmann::json& document) {
  using live_client::member;
  // Nothing is copied but the time: the document must outlive the reading, whose members refer
  // into it.
  return {.document = document,
          .game_time = live_client::number(member(member(document, "gameData"), "gameTime")).value_or(0),
          .players = live_client::array(member(document, "allPlayers")),
          .events = live_client::array(member(member(document, "events"), "Events"))};
}

namespace {

struct group {
  bool settings::Settings::*on;  // null: always runs
  void (*run)(AlertState&, const context&, Output&);
};

// The order of the groups is the order of their alerts.
constexpr group groups[] = {
    {&settings::Settings::alertGlobalUlt, &global_ult},
    {&settings::Settings::alertHealCounter, &heal_item_count},
    {&settings::Settings::alertObjectiveTimer, &objective_timers},
    {&settings::Settings::alertInhibitorTimer, &inhibitor_timers},
    {&settings::Settings::alertRoaming, &roaming_watch},
    {&settings::Settings::alertLaneGap, &lane_gap},
    {&settings::Settings::alertControlWard, &control_ward},
    {nullptr, &item_purchases},
    {&settings::Settings::debugMode, &cs_watch},
};

}  // namespace

Output evaluate(AlertState& state, const nlohmann::json& document, const std::vector<LivePlayer>& players,
                const GameTeams& teams, const settings::Settings& settings) {
  // `c` keeps a reference to this reading, so it needs a named local that lives through the loop.
  const auto now = reading::of(document);
  const context c{now, players, teams, settings};
  Output out;
  for (const auto& g : groups)
    if (!g.on || settings.*g.on) g.run(state, c, out);
  return out;
}

}  // namespace game_alerts
