/*
 * Builds a ten-player sample game by drawing from fixed tables of lanes, champions, rosters, tiers
 * and behaviour profiles. For each lane, make_dummy_game picks both sides' champions, tags and
 * profiles and hands them to make_dummy_player, which adds tier, match history, season record and
 * mastery. Every draw uses the one generator passed down by reference, so adding, removing or
 * moving a draw changes what a seeded generator yields from there on. A profile's enum value is
 * its row in the per-profile tables.
 */
#include "test_fixtures/dummy_game.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace test_fixtures {

namespace {

using names = std::array<std::string_view, 5>;
using champions = std::array<std::string_view, 7>;

// A lane's index is also the row in both champion tables and the column in a roster, so the order
// here must match theirs.
constexpr std::array<std::string_view, 5> lanes = {"TOP", "JUNGLE", "MID", "BOTTOM", "UTILITY"};

// Per lane: the champion ids each side draws from.
constexpr std::array<champions, 5> order_champions = {{
    {"Gnar", "Malphite", "Darius", "Renekton", "Fiora", "Garen", "Camille"},
    {"Graves", "Hecarim", "Viego", "Nidalee", "LeeSin", "Amumu", "Kindred"},
    {"Ryze", "Orianna", "Azir", "Syndra", "Zed", "TwistedFate", "Viktor"},
    {"Jinx", "Caitlyn", "Ezreal", "Kaisa", "Lucian", "Aphelios", "Jhin"},
    {"Lulu", "Thresh", "Nami", "Nautilus", "Blitzcrank", "Soraka", "Janna"},
}};
// Some names stand in both sides' rows for a lane, such as Renekton in the first, so the two
// opponents can draw the same champion.
constexpr std::array<champions, 5> chaos_champions = {{
    {"Renekton", "Irelia", "Shen", "Kennen", "Jayce", "Teemo", "Riven"},
    {"LeeSin", "Evelynn", "Nocturne", "Shaco", "Zac", "Vi", "XinZhao"},
    {"Azir", "Leblanc", "Ahri", "Katarina", "Vex", "Lissandra", "Yone"},
    {"Kaisa", "Xayah", "Draven", "Tristana", "Sivir", "Varus", "Zeri"},
    {"Thresh", "Leona", "Renata", "Lux", "Karma", "Morgana", "Zilean"},
}};

// Five rosters per side, one name per lane.
constexpr std::array<names, 5> order_rosters = {{
    {"Quenn.Marlot", "Quenn.Fesk", "Quenn.Olbrin", "Quenn.Tavrik", "Quenn.Nimbel"},
    {"Vorl.Grutten", "Vorl.Sefa", "Vorl.Lokvar", "Vorl.Presh", "Vorl.Doubi"},
    {"Mizra.Hollin", "Mizra.Quarl", "Mizra.Zeppa", "Mizra.Ferrow", "Mizra.Limbet"},
    {"Dorra.Kastov", "Dorra.Brimm", "Dorra.Yelka", "Dorra.Tunsho", "Dorra.Wennow"},
    {"Pelu.Gorsk", "Pelu.Ambrik", "Pelu.Tossel", "Pelu.Frinn", "Pelu.Murlo"},
}};
constexpr std::array<names, 5> chaos_rosters = {{
    {"Zarn.Oskel", "Zarn.Pivra", "Zarn.Dunmar", "Zarn.Ketto", "Zarn.Svelin"},
    {"Ikko.Brankel", "Ikko.Hoska", "Ikko.Relmi", "Ikko.Quibb", "Ikko.Tarsin"},
    {"Brelt.Wodge", "Brelt.Nelvi", "Brelt.Carvik", "Brelt.Stoln", "Brelt.Pimsy"},
    {"Sovu.Ardek", "Sovu.Lunto", "Sovu.Mervale", "Sovu.Gisko", "Sovu.Fennil"},
    {"Hask.Tobrin", "Hask.Yaskel", "Hask.Dremo", "Hask.Ullan", "Hask.Vespo"},
}};

constexpr std::array<std::string_view, 5> tag_lines = {"KR1", "KR2", "KR3", "KR4", "KR5"};
constexpr std::array<std::string_view, 4> ranks = {"IV", "III", "II", "I"};

// Tier by v in 0..87: the first row whose upper bound is >= v.
struct tier_row {
  // Highest v of the row, inclusive; a row starts just after the previous upper. GOLD covers
  // 12..31, which is 20 of the 88 values.
  int upper;
  std::string_view tier;
  bool apex;
};
// Rows must ascend, and the last upper must not fall below the largest v drawn, because
// make_dummy_player relies on the search finding a row.
constexpr std::array<tier_row, 10> tiers = {{
    {0, "IRON", false},
    {3, "BRONZE", false},
    {11, "SILVER", false},
    {31, "GOLD", false},
    {49, "PLATINUM", false},
    {65, "EMERALD", false},
    {79, "DIAMOND", false},
    {84, "MASTER", true},
    {86, "GRANDMASTER", true},
    {87, "CHALLENGER", true},
}};

struct range {
  int lo, hi;
};

// Per-match draws of profiles 0..4.
struct match_profile {
  range kills, deaths, assists, cs, vision;
};
// There is no row for hidden (5), so make_match must not be called with that profile;
// make_dummy_player skips it.
constexpr std::array<match_profile, 5> match_profiles = {{
    {{6, 14}, {0, 3}, {5, 12}, {200, 280}, {10, 50}},
    {{4, 10}, {1, 4}, {4, 10}, {160, 240}, {10, 40}},
    {{2, 7}, {2, 6}, {3, 8}, {120, 200}, {8, 30}},
    {{1, 5}, {4, 8}, {2, 6}, {100, 180}, {6, 20}},
    {{0, 3}, {7, 14}, {1, 5}, {60, 140}, {4, 15}},
}};

// Season record per profile: total = base + uniform 0..spread, wins and
// losses as truncated shares of it.
struct season_profile {
  int base, spread;
  double win_share, loss_share;
  range mastery;
};
// The last row serves hidden players, for whom only the mastery range is read.
constexpr std::array<season_profile, 6> season_profiles = {{
    {60, 239, 0.6, 0.4, {5, 7}},
    {80, 419, 0.62, 0.38, {5, 7}},
    {50, 349, 0.5, 0.5, {1, 6}},
    {40, 259, 0.46, 0.54, {1, 6}},
    {30, 169, 0.35, 0.65, {1, 6}},
    {0, 0, 0.0, 0.0, {1, 6}},
}};

template <class T = int>
T uniform(random_source& rng, T lo, T hi) {
  return std::uniform_int_distribution<T>(lo, hi)(rng);
}

int uniform(random_source& rng, range r) { return uniform(rng, r.lo, r.hi); }

bool chance(random_source& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Returns a reference into the table, so the table must outlive its use. It must also have an
// entry, since size() - 1 would wrap around for an empty one.
template <class Table>
const auto& pick(random_source& rng, const Table& table) {
  return table[uniform<std::size_t>(rng, 0, table.size() - 1)];
}

// r in 0..9: 0-1 hot, 2-3 strong, 4-5 even, 6-7 cold, 8 weak, 9 hidden.
profile draw_profile(random_source& rng) {
  static constexpr std::array<profile, 10> by_r = {
      profile::hot_streak, profile::hot_streak,  profile::strong,      profile::strong, profile::even,
      profile::even,       profile::cold_streak, profile::cold_streak, profile::weak,   profile::hidden,
  };
  return pick(rng, by_r);
}

// index is the match's place in the history, starting at 0. The two streak profiles draw a new
// threshold for each match, so the turning point is blurred rather than fixed per player.
bool draw_win(random_source& rng, profile kind, int index) {
  switch (kind) {
    case profile::hot_streak:
      // Matches 0..2 are wins and those from 7 on are losses; between them the odds fall from 4 in
      // 5 at index 3 to 1 in 5 at index 6.
      return index < uniform(rng, 3, 7);
    case profile::strong:
      return chance(rng, 0.65);
    case profile::even:
      return chance(rng, 0.5);
    case profile::cold_streak:
      // Matches 0..2 are losses and those from 5 on are wins; index 3 wins one time in three,
      // index 4 two times in three.
      return index >= uniform(rng, 3, 5);
    case profile::weak:
      return chance(rng, 0.3);
    case profile::hidden:
      break;
  }
  return false;
}

stats::MatchStats make_match(random_source& rng, profile kind, int index, std::string_view champion,
                             std::string_view position) {
  const match_profile& mp = match_profiles[static_cast<std::size_t>(kind)];
  stats::MatchStats m;
  m.champion = champion;
  m.position = position;
  m.win = draw_win(rng, kind, index);
  m.kills = uniform(rng, mp.kills);
  m.deaths = uniform(rng, mp.deaths);
  m.assists = uniform(rng, mp.assists);
  m.cs = uniform(rng, mp.cs);
  m.visionScore = uniform(rng, mp.vision);
  m.gameDuration = uniform(rng, 1200, 2400);
  const int other_team_kills = uniform(rng, 5, 20);
  // Own kills plus the drawn kills of others form the total. 3 kills, 7 assists and 17 others give
  // 10 / 20 = 0.5; 14, 12 and 5 give 26 / 19, cut to 1.0, since assists are drawn independently of
  // that total.
  m.killParticipation = std::min(
      static_cast<double>(m.kills + m.assists) / static_cast<double>(std::max(m.kills + other_team_kills, 1)), 1.0);
  m.damageToChampions = uniform<std::int64_t>(rng, 8000, 45000);
  m.firstBlood = chance(rng, 0.15);
  m.pentaKills = chance(rng, 0.05) ? 1 : 0;
  m.goldEarned = uniform<std::int64_t>(rng, 8000, 18000);
  return m;
}

}  // namespace

stats::PlayerStats make_dummy_player(random_source& rng, profile kind, std::string_view name, std::string_view tag,
                                     std::string_view champion, std::string_view team, std::string_view position,
                                     bool is_local) {
  stats::PlayerStats p;
  const int v = uniform(rng, 0, 87);
  const tier_row& tier = *std::find_if(tiers.begin(), tiers.end(), [&](const tier_row& t) { return v <= t.upper; });
  p.tier = tier.tier;
  p.rank = tier.apex ? std::string_view{} : pick(rng, ranks);
  p.lp = uniform(rng, 0, 99);

  const int match_count = uniform(rng, 5, 20);
  if (kind != profile::hidden) {
    p.recentMatches.reserve(static_cast<std::size_t>(match_count));
    for (int i = 0; i < match_count; ++i) p.recentMatches.push_back(make_match(rng, kind, i, champion, position));
  }

  const season_profile& sp = season_profiles[static_cast<std::size_t>(kind)];
  if (kind != profile::hidden) {
    const double total = sp.base + uniform(rng, 0, sp.spread);
    // Truncating each share can drop a game: strong with a total of 101 gives 62 wins and 38
    // losses, 100 in all.
    p.wins = static_cast<std::int32_t>(sp.win_share * total);
    p.losses = static_cast<std::int32_t>(sp.loss_share * total);
  }
  p.masteryLevel = uniform(rng, sp.mastery);
  p.masteryPoints = uniform<std::int64_t>(rng, 10'000, 500'000);

  // A hidden player still gets champion, team, position, tier and mastery; name, tag, wins and
  // losses keep their defaults.
  if (kind != profile::hidden) {
    p.summonerName = name;
    p.tagLine = tag;
  }
  p.champion = champion;
  p.team = team;
  p.position = position;
  p.isLocalPlayer = is_local;
  return p;
}

std::vector<stats::PlayerStats> make_dummy_game(random_source& rng) {
  const auto my_lane = uniform<std::size_t>(rng, 0, lanes.size() - 1);
  const names& order = pick(rng, order_rosters);
  const names& chaos = pick(rng, chaos_rosters);

  std::vector<stats::PlayerStats> players;
  players.reserve(10);
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    // Keep these draws in separate statements: C++ leaves the evaluation order of function
    // arguments unspecified, so inside the calls below the same seed could give different games
    // under different compilers.
    const std::string_view order_champion = pick(rng, order_champions[lane]);
    const std::string_view chaos_champion = pick(rng, chaos_champions[lane]);
    const std::string_view order_tag = pick(rng, tag_lines);
    const std::string_view chaos_tag = pick(rng, tag_lines);
    const profile order_profile = draw_profile(rng);
    const profile chaos_profile = draw_profile(rng);
    players.push_back(make_dummy_player(rng, order_profile, order[lane], order_tag, order_champion, "ORDER",
                                        lanes[lane], lane == my_lane));
    players.push_back(
        make_dummy_player(rng, chaos_profile, chaos[lane], chaos_tag, chaos_champion, "CHAOS", lanes[lane], false));
  }
  return players;
}

std::vector<stats::PlayerStats> make_dummy_game() {
  // Seeded on the thread's first call; later calls continue the same sequence, and no lock is
  // needed because threads do not share it.
  thread_local random_source rng{std::random_device{}()};
  return make_dummy_game(rng);
}

}  // namespace test_fixtures
