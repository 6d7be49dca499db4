/*
 * Rates each player by adding eight terms drawn from tier, win rate, recent matches and mastery,
 * and builds the game's estimates on that score. The win-rate estimate compares the mean score of
 * the two sides; the role tags mark the highest and lowest scorer of each team. Players with a
 * hidden name are left out of both. The helper lists hold pointers into the caller's players, so
 * those must stay alive and in place while a list is in use.
 */
#include "stats/score.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace stats {

namespace {

// Tier term; the apex tiers add min(lp / 600, 2), which has no lower bound.
double tier_term(std::string_view tier, std::int32_t lp) {
  struct row {
    std::string_view tier;
    double term;
    bool apex;
  };
  static constexpr row table[] = {
      {"IRON", -4, false},      {"BRONZE", -3, false},   {"SILVER", -2, false}, {"GOLD", -1, false},
      {"PLATINUM", 0, false},   {"EMERALD", 1, false},   {"DIAMOND", 2, false}, {"MASTER", 3, true},
      {"GRANDMASTER", 4, true}, {"CHALLENGER", 5, true},
  };
  for (const row& r : table) {
    // The match is exact, case included; a tier that is not in the table falls through to the
    // value below.
    if (r.tier != tier) continue;
    // MASTER with 300 LP gives 3 + 0.5 = 3.5. The bonus stops growing at 1200 LP, so CHALLENGER
    // ends at 7.
    return r.apex ? r.term + std::min(static_cast<double>(lp) / 600.0, 2.0) : r.term;
  }
  // The same value as GOLD.
  return -1.0;  // "UNRANKED", empty, or anything unknown
}

// What a position is measured against. Each base is the value at which its term is zero, so a
// higher base asks more of the player.
struct position_rules {
  double kda_base = 3.0;
  double vision_base = 0.0;  // 0: no vision term
  bool cs_term = false;
};

// UTILITY and JUNGLE are judged on vision, BOTTOM, MID and TOP on creep score; an empty or unknown
// position gets neither term and a KDA base of 3.0.
position_rules rules_for(std::string_view position) {
  if (position == "UTILITY") return {4.0, 35.0, false};
  if (position == "BOTTOM") return {3.3, 0.0, true};
  if (position == "MID") return {3.2, 0.0, true};
  if (position == "JUNGLE") return {3.0, 20.0, false};
  if (position == "TOP") return {2.8, 0.0, true};
  return {};
}

// Blends the season's win rate with the recent one, the recent weighing n / 20. With 60 wins, 40
// losses and 4 of 5 recent matches won, the blend is 0.6 * 0.75 + 0.8 * 0.25 = 0.65 and the term
// 0.3.
double win_rate_term(const PlayerStats& p) {
  const auto& matches = p.recentMatches;
  const auto n = static_cast<double>(matches.size());
  // 64-bit: the page can send any two 32-bit values.
  const std::int64_t games = std::int64_t{p.wins} + std::int64_t{p.losses};
  // Without season games the rate is taken as even, which adds nothing to the term.
  const double season = games > 0 ? static_cast<double>(p.wins) / static_cast<double>(games) : 0.5;
  double blend = season;
  if (!matches.empty()) {
    const auto won = std::count_if(matches.begin(), matches.end(), [](const MatchStats& m) { return m.win; });
    const double recent = static_cast<double>(won) / n;
    // From 20 matches on only they count; past that the formula would give the season a negative
    // weight.
    blend = matches.size() >= 20 ? recent : season * (1.0 - n / 20.0) + recent * (n / 20.0);
  }
  return (blend - 0.5) * 2.0;
}

// Works on totals, not on a mean of per-match ratios, so one match without deaths does not
// dominate. Totals of 20 kills, 10 deaths and 25 assists give 4.5, and against a base of 3.0 the
// term is 1.0.
double kda_term(const std::vector<MatchStats>& matches, double base) {
  if (matches.empty()) return 0.0;
  std::int64_t kills = 0, deaths = 0, assists = 0;
  for (const MatchStats& m : matches) {
    kills += m.kills;
    deaths += m.deaths;
    assists += m.assists;
  }
  // Deaths count as at least 1, which avoids a division by zero.
  const double ratio = static_cast<double>(kills + assists) / static_cast<double>(std::max<std::int64_t>(deaths, 1));
  return (ratio - base) / 1.5;
}

double kill_participation_term(const std::vector<MatchStats>& matches) {
  if (matches.empty()) return 0.0;
  double sum = 0.0;
  for (const MatchStats& m : matches) sum += m.killParticipation;
  // A mean of 0.55 is neutral, and 0.65 gives 0.6.
  return (sum / static_cast<double>(matches.size()) - 0.55) * 6.0;
}

double vision_term(const std::vector<MatchStats>& matches, double base) {
  if (base == 0.0) return 0.0;
  double mean = 0.0;
  if (!matches.empty()) {
    double sum = 0.0;
    for (const MatchStats& m : matches) sum += m.visionScore;
    mean = sum / static_cast<double>(matches.size());
  }
  // Without matches the mean stays 0 and the term is -base / 15, about -1.33 for JUNGLE.
  return (mean - base) / 15.0;
}

// Mean of the per-match rates, each over at least one minute.
double cs_term(const std::vector<MatchStats>& matches, bool applies) {
  if (!applies) return 0.0;
  double mean = 0.0;
  if (!matches.empty()) {
    double sum = 0.0;
    for (const MatchStats& m : matches) {
      // The floor of one minute keeps a very short or zero duration from inflating the rate: 10 cs
      // in 30 seconds counts as 10 a minute, not 20.
      const double minutes = std::max(static_cast<double>(m.gameDuration) / 60.0, 1.0);
      sum += static_cast<double>(m.cs) / minutes;
    }
    mean = sum / static_cast<double>(matches.size());
  }
  // 210 cs in 1800 seconds is 7 a minute, which gives about 0.33.
  return (mean - 6.5) / 1.5;
}

// The leading run of equal results: +-min(0.5 * sqrt(k), 2).
double streak_term(const std::vector<MatchStats>& matches) {
  if (matches.empty()) return 0.0;
  const bool first = matches.front().win;
  // Starts at the newest match; if no result differs, the search ends at end() and the run is the
  // whole list.
  const auto run = std::find_if(matches.begin(), matches.end(), [&](const MatchStats& m) { return m.win != first; });
  const auto k = static_cast<double>(run - matches.begin());
  // Three equal results give about 0.87, and the limit of 2 is reached at 16.
  const double size = std::min(0.5 * std::sqrt(k), 2.0);
  return first ? size : -size;
}

double mastery_term(std::int32_t level) {
  if (level > 5) return 0.5;
  // Level 0, the field's default, is neutral like levels 3 to 5, so missing mastery data costs
  // nothing.
  if (level == 1 || level == 2) return -0.2;
  return 0.0;
}

bool named(const PlayerStats& p) { return !p.summonerName.empty(); }

}  // namespace

// A plain sum, so a term that is NaN makes the whole score NaN; best_and_worst and
// estimate_win_rate both test for that.
double player_score(const PlayerStats& p) {
  const position_rules rules = rules_for(p.position);
  const auto& matches = p.recentMatches;
  return tier_term(p.tier, p.lp) + win_rate_term(p) + kda_term(matches, rules.kda_base) +
         kill_participation_term(matches) + vision_term(matches, rules.vision_base) + cs_term(matches, rules.cs_term) +
         streak_term(matches) + mastery_term(p.masteryLevel);
}

// Keeps list order. The pointers must not be null.
player_refs scorable_players(std::span<const PlayerStats* const> players) {
  player_refs out;
  for (const PlayerStats* p : players) {
    if (named(*p) && !p->recentMatches.empty()) out.push_back(p);
  }
  return out;
}

std::optional<carry_slump> best_and_worst(std::span<const PlayerStats* const> team) {
  const player_refs kept = scorable_players(team);
  // One player cannot be both best and worst.
  if (kept.size() < 2) return std::nullopt;

  std::vector<std::pair<double, const std::string*>> ranked;
  ranked.reserve(kept.size());
  // Stores pointers to the names, which stay valid because they belong to the caller's players.
  for (const PlayerStats* p : kept) ranked.emplace_back(player_score(*p), &p->summonerName);

  // Highest first, ties in list order. NaN goes last so that the comparison
  // stays a strict weak order (a NaN compared as "equal to everything" is not).
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.first)) return false;
    if (std::isnan(b.first)) return true;
    return a.first > b.first;
  });

  const std::string& best = *ranked.front().second;
  const std::string& worst = *ranked.back().second;
  // Names are compared without the tag line. Two players of the same name give no result, as
  // role_tags could not tell them apart by its key.
  if (best == worst) return std::nullopt;
  return carry_slump{best, worst};
}

// Takes its own copy of the players. The groups hold views and pointers into that copy, so it must
// not be changed while they are in use; the returned map owns its strings.
std::map<std::string, std::string> role_tags(std::vector<PlayerStats> players) {
  // Group by team text in order of first appearance, list order within.
  std::vector<std::pair<std::string_view, player_refs>> groups;
  for (const PlayerStats& p : players) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p.team; });
    // Inserting can move the groups, so the iterator is taken anew from insert.
    if (it == groups.end()) it = groups.insert(groups.end(), {p.team, {}});
    it->second.push_back(&p);
  }

  std::map<std::string, std::string> tags;
  for (const auto& [team, members] : groups) {
    if (auto pick = best_and_worst(members)) {
      // The key is the name alone: if it occurs in two teams, the later group's tag replaces the
      // earlier one.
      tags[pick->best] = "carry";
      tags[pick->worst] = "slump";
    }
  }
  return tags;
}

player_refs my_team_players(std::span<const PlayerStats> players, std::string_view team) {
  player_refs out;
  for (const PlayerStats& p : players) {
    if (p.team == team) out.push_back(&p);
  }
  return out;
}

player_refs enemy_team_players(std::span<const PlayerStats> players, std::string_view my_team) {
  player_refs out;
  for (const PlayerStats& p : players) {
    // Everyone not on my_team counts as enemy, even with an empty team, so the two lists together
    // hold each player once.
    if (p.team != my_team) out.push_back(&p);
  }
  return out;
}

double mean_named_score(std::span<const PlayerStats* const> players) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const PlayerStats* p : players) {
    // Unlike scorable_players, this keeps a named player without matches, whose score then rests
    // mainly on tier and season.
    if (!named(*p)) continue;
    sum += player_score(*p);
    ++count;
  }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

WinRate estimate_win_rate(std::span<const PlayerStats> players, std::string_view my_team) {
  const player_refs mine = my_team_players(players, my_team);
  const player_refs enemy = enemy_team_players(players, my_team);
  const auto nameless = [](const player_refs& side) {
    return std::count_if(side.begin(), side.end(), [](const PlayerStats* p) { return !named(*p); });
  };

  // Each point of difference in the means is worth 4 percent: 3.5 against 1.0 gives 2.5 * 4 + 50 =
  // 60. The limits below are reached at a difference of 7.5.
  double x = (mean_named_score(mine) - mean_named_score(enemy)) * 4.0 + 50.0;
  std::int32_t pct = 0;  // a mean that is not a number gives 0
  // NaN is tested first because clamp does not remove it and converting it to an integer is
  // undefined.
  if (!std::isnan(x)) {
    x = std::clamp(x, 20.0, 80.0);
    pct = static_cast<std::int32_t>(std::round(x));  // half away from zero
  }
  // The enemy's share is the remainder, so the two add up to 100. Two hidden names on one side are
  // enough for uncertain, as the means leave those players out.
  return WinRate{
      .myPct = pct,
      .enemyPct = 100 - pct,
      .uncertain = nameless(mine) >= 2 || nameless(enemy) >= 2,
  };
}

std::string tier_label(const PlayerStats& p) {
  // Returns before the LP is added, so an unranked player's LP is not shown; a ranked one reads
  // like "GOLD II 45LP".
  if (p.tier.empty() || p.tier == "UNRANKED") return "언랭크";
  std::string out = p.tier;
  out += ' ';
  out += p.rank;
  out += ' ';
  out += std::to_string(p.lp);
  out += "LP";
  return out;
}

// Fills in only what the running game knows. puuid and recentMatches stay empty, so
// scorable_players drops the result, while mean_named_score still counts it if it has a name.
PlayerStats placeholder_from_live(const LivePlayer& live) {
  PlayerStats p;
  p.summonerName = live.summonerName;
  p.tagLine = live.tagLine;
  p.champion = live.champion;
  p.team = live.team;
  p.position = live.position;
  p.spell1Name = live.spell1Name;
  p.spell2Name = live.spell2Name;
  p.keystoneName = live.keystoneName;
  p.keystoneId = live.keystoneId;
  p.isLocalPlayer = live.isLocalPlayer;
  p.tier = "UNRANKED";
  return p;
}

}  // namespace stats
