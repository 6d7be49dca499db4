#pragma once

// The prompt of one briefing mode: the mode's template from the settings (or
// the built-in one) with both teams rendered one line per player, the user's
// lane, the bottom lanes, the output rules and the style guide put in its
// placeholders. Nothing fails: missing data becomes a fixed fallback text.
//
// Numbers are written as "{:.0}", "{:.1}" and "{:.2}" would: to the nearest
// value with that many decimals, an exact tie going to the even digit (62.5
// gives "62", 0.125 gives "0.12").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "champion_data/champion_data.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"
#include "stats/score.hpp"

namespace orchestrator::prompt {

using runtime::awaitable;
using settings::Settings;
using stats::PlayerStats;

// Champion id -> the text shown for it in this prompt.
using name_map = std::unordered_map<std::string, std::string>;

// The prompt for `mode` ("mode1", "mode2", "mode4"). Waits for the champion
// catalogue (its load, its read access, and Korean names of the user's
// champion and lane opponents).
awaitable<std::string> build_prompt(std::string mode, std::vector<PlayerStats> players, Settings settings);

// The text for "{custom_instructions}": the language rules, then the user's
// own instructions when there are any, joined by one blank.
std::string output_rules(const Settings& settings);

// Four lines of writing advice; the last one carries the word limit.
std::string style_guide(std::uint32_t max_words);

// "TOP" -> "탑", "JUNGLE" -> "정글", "MID" -> "미드", "BOTTOM" -> "원딜",
// "UTILITY" -> "서포터"; any other text unchanged.
std::string position_label(std::string_view position);

// Each player's champion -> the catalogue's Korean name, or the id itself.
name_map korean_name_map(const std::vector<PlayerStats>& players, const champion_data::ChampionTable& catalogue);

// The first two of the player's top-mastery champions other than the one
// played now, as the name map shows them (or as stored).
std::vector<std::string> main_champions(const PlayerStats& player, const name_map& names);

// "아리(GOLD II 45LP 최근5게임 WR60% KDA 3.20)", "아리(비공개)" for a hidden
// name; waits for the champion's Korean name.
awaitable<std::string> opponent_summary(PlayerStats player);

// The Korean name (never waiting) of the first player of `team` playing
// `position`, or "정보없음".
std::string lane_champion(std::string_view team, std::string_view position, const std::vector<PlayerStats>& players);

// One line of the player data: the streamer-mode line for a hidden name,
// else the full line, tagged when the player is the team's `pick`.
std::string player_line(const PlayerStats& player, const name_map& names,
                        const std::optional<stats::carry_slump>& pick);

// `x` with `decimals` digits after the point, ties to even.
std::string fixed(double x, int decimals);

}  // namespace orchestrator::prompt
