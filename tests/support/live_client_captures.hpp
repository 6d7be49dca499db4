#pragma once

// Two real "allgamedata" documents of the game's Live Client Data API, kept
// in tests/core/live_client/data:
//   - riot_id_2025: Riot-ID era (riotIdGameName/riotIdTagLine on every
//     player), game time 804 s, position "MIDDLE", items with "count";
//     the user is "Aphroditeishot#NA1" (CHAOS, MIDDLE, Teemo).
//   - ranked_2021: "summonerName" only, game time 1763 s, Baron, Herald,
//     turret and inhibitor kills, two control wards stacked in one slot;
//     the user is "LugnutsK" (ORDER, UTILITY, Zyra).

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#ifndef VARNOLOL_LIVE_CLIENT_CAPTURES
#error "VARNOLOL_LIVE_CLIENT_CAPTURES must name the folder of the captures"
#endif

namespace test_support {

inline constexpr std::string_view riot_id_2025 = "allgamedata_2025_riotid.json";
inline constexpr std::string_view ranked_2021 = "allgamedata_ranked_2021_summonername.json";

inline std::string capture_text(std::string_view file) {
  std::string path = std::string(VARNOLOL_LIVE_CLIENT_CAPTURES) + "/" + std::string(file);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline nlohmann::json capture(std::string_view file) { return nlohmann::json::parse(capture_text(file)); }

}  // namespace test_support
