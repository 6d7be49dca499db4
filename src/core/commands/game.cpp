/*
 * Thin adapters that pass the page's arguments to the champion and score code and write the role
 * tags as JSON text.
 */
#include "commands/game.hpp"

#include <nlohmann/json.hpp>

#include "champion_data/champion_data.hpp"
#include "stats/score.hpp"

namespace commands {

// A null state reads as not connected.
bool lcu_status(std::shared_ptr<LcuConnectionState> state) { return state && state->connected.load(); }

std::string normalize_champion_key(std::string key) { return champion_data::normalize_key(std::move(key)); }

json_value::json_text player_role_tags(std::vector<stats::PlayerStats> players) {
  json_value::writer w;
  w.value(nlohmann::json(stats::role_tags(std::move(players))));
  return {w.take()};
}

}  // namespace commands
