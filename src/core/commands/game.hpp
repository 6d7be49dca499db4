#pragma once

// Small commands about the game: the League client's connection, champion
// keys and the players' role tags.

#include <memory>
#include <string>
#include <vector>

#include "json_value/writer.hpp"
#include "lcu/connection_state.hpp"
#include "stats/records.hpp"

namespace commands {

// "lcu_status": whether the League client's session is up.
bool lcu_status(std::shared_ptr<LcuConnectionState> state);

// "normalize_champion_key" {key}: the catalogue's id that equals `key`
// ignoring case, else `key` unchanged.
std::string normalize_champion_key(std::string key);

// "player_role_tags" {players}: {summonerName: "carry"|"slump"}.
json_value::json_text player_role_tags(std::vector<stats::PlayerStats> players);

}  // namespace commands
