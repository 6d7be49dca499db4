/*
 * Answers the questions alert rules ask of a reading's JSON and of player records, and builds the
 * Korean wording of their messages. Player lookup goes by team and lane first and falls back to a
 * name comparison that copes with a '#' tag on one side alone. Texts are put together by concat,
 * with the particle picked from the code point of a word's last Hangul syllable. The functions
 * keep no state, and the entry pointers they return lead into the caller's JSON, so they last no
 * longer than it does.
 */
#include "game_alerts/shared.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "champion_data/champion_data.hpp"
#include "live_client/document.hpp"
#include "util/saturating.hpp"

namespace game_alerts {

using live_client::member;
using live_client::text;

namespace {

// `s` equals "{a}#{b}".
bool equals_joined(std::string_view s, std::string_view a, std::string_view b) {
  // The size test comes first, so s[a.size()] is in range and prefix and suffix cannot overlap:
  // "ab" and "kr1" need exactly 2 + 1 + 3 = 6 characters.
  return s.size() == a.size() + 1 + b.size() && s.starts_with(a) && s[a.size()] == '#' && s.ends_with(b);
}

// Whether an "allPlayers" entry goes by `name` or `short_name`.
bool goes_by(const json& entry, std::string_view name, std::string_view short_name) {
  auto is_wanted = [&](std::string_view candidate) { return candidate == name || candidate == short_name; };
  // Each text is tried whole, then cut at '#'. A wanted "Ann#KR1" thus finds a bare "Ann" through
  // short_name, and a wanted "Ann" finds "Ann#KR1" through the cut.
  for (std::string_view key : {"summonerName", "riotId", "riotIdGameName", "gameName"}) {
    const std::string* t = text(member(entry, key));
    if (!t || t->empty()) continue;
    if (is_wanted(*t)) return true;
    auto before_hash = live_client::split_at_hash(*t).first;
    // A text that begins with '#' has nothing before it, and that empty part must not match an
    // empty wanted name.
    if (!before_hash.empty() && is_wanted(before_hash)) return true;
  }
  auto id = live_client::riot_id_of(entry);
  const std::string* game = text(id.game_name);
  const std::string* tag = text(id.tag);
  if (game && tag && !game->empty() && !tag->empty())
    return equals_joined(name, *game, *tag) || equals_joined(short_name, *game, *tag);
  return false;
}

// The code point of the last Hangul syllable (U+AC00..U+D7A3) of `utf8`, or
// 0. Ill-formed bytes are stepped over one at a time.
char32_t last_hangul_syllable(std::string_view utf8) {
  char32_t last = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b0 = static_cast<unsigned char>(utf8[i]);
    // Every syllable is three bytes: EA B0 80 .. ED 9E A3.
    if ((b0 & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      // A lead byte without two continuation bytes advances by one byte, so a syllable right
      // behind a broken sequence is still found.
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        // Four, six and six payload bits: EA B0 80 gives 0xA000 + 0xC00 + 0 = 0xAC00, the first
        // syllable.
        char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
        if (cp >= 0xAC00 && cp <= 0xD7A3) last = cp;
        i += 3;
        continue;
      }
    }
    ++i;
  }
  return last;
}

// `open` after a syllable without a final consonant (or no syllable at
// all), `closed` after one with a final consonant or after nothing.
std::string_view particle_after(std::string_view word, std::string_view open, std::string_view closed) {
  if (word.empty()) return closed;
  char32_t syllable = last_hangul_syllable(word);
  if (syllable == 0) return open;
  // Unicode lays syllables out in runs of 28, one per final consonant with "none" first. U+AC00
  // gives 0 and takes `open`; U+AC15 gives 21 and takes `closed`.
  return (syllable - 0xAC00) % 28 == 0 ? open : closed;
}

// The lane of a "_L<digit>_" segment: L0 bottom, L1 middle, L2 top
// ("Inhib_TOrder_L0_P1_…", "Turret_TChaos_L2_P3_…_0"); 0 when the name has
// no such segment.
char lane_of_digit_segment(std::string_view name) {
  for (auto at = name.find("_L"); at != std::string_view::npos; at = name.find("_L", at + 1)) {
    // The bound covers the digit as well as the '_' behind it. "Turret_T2_L_05_A" is turned down
    // here, since two places after its 'L' comes '0' and not '_'.
    if (at + 3 >= name.size() || name[at + 3] != '_') continue;
    switch (name[at + 2]) {
      case '0':
        return 'R';
      case '1':
        return 'C';
      case '2':
        return 'L';
      default:
        break;
    }
  }
  return 0;
}

// The ids are also the keys looked up in the settings switches, so their spelling has to match
// there exactly.
constexpr std::array<std::string_view, 10> map_wide_ultimates = {
    "TwistedFate", "Shen", "Pantheon", "Nocturne", "Karthus", "Galio", "Ezreal", "AurelionSol", "Gangplank", "Vex"};

constexpr std::array<std::int64_t, 5> builtin_heal_items = {1053, 3072, 3153, 3161, 6696};

}  // namespace

const json* find_json_player(const json* all_players, const LivePlayer& player) {
  if (!live_client::array(all_players)) return nullptr;
  if (is_lane_position(player.position))
    for (const json& entry : *all_players) {
      const std::string* team = text(member(entry, "team"));
      const std::string* position = text(member(entry, "position"));
      // Only the entry's position is normalised; the player's is compared as it stands and must
      // already be in the form is_lane_position accepts, "MID" rather than "MIDDLE".
      if (team && position && *team == player.team && live_client::normalize_position(*position) == player.position)
        return &entry;
    }
  return find_json_player_by_name(all_players, player.summonerName);
}

const json* find_json_player_by_name(const json* all_players, std::string_view name) {
  if (!live_client::array(all_players)) return nullptr;
  auto short_name = live_client::split_at_hash(name).first;
  for (const json& entry : *all_players)
    if (goes_by(entry, name, short_name)) return &entry;
  return nullptr;
}

bool is_enemy(const LivePlayer& p, const GameTeams& teams) { return p.team == teams.enemy_team; }

bool player_matches_scope(const LivePlayer& p, const GameTeams& teams, std::string_view scope) {
  if (!is_enemy(p, teams)) return false;
  if (scope == "utility") return p.position == "UTILITY";
  if (scope == "team") return true;
  // Without a local player my_position is empty, so this matches just those enemies whose own
  // position is empty.
  return p.position == teams.my_position;
}

bool player_matches_roaming_scope(const LivePlayer& p, const GameTeams& teams, std::string_view scope) {
  return p.position != "JUNGLE" && player_matches_scope(p, teams, scope);
}

bool is_control_ward_target(const LivePlayer& p, const GameTeams& teams, std::string_view scope) {
  // "utility" has no meaning of its own here, unlike in player_matches_scope: it falls to the
  // same-position test.
  return is_enemy(p, teams) && (scope == "team" || p.position == teams.my_position);
}

std::string champion_with_particle(std::string_view champion_id, std::string_view open, std::string_view closed) {
  std::string name = champion_data::try_korean_name(champion_id);
  // particle_after returns a view of `open` or `closed`, not of the local name, and concat copies
  // the parts before the name goes away.
  return concat({"'", name, "'", particle_after(name, open, closed)});
}

std::string_view object_particle(std::string_view name) { return particle_after(name, "를", "을"); }

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (auto part : parts) out.append(part);
  return out;
}

std::string log_line(double game_time, std::initializer_list<std::string_view> parts) {
  return concat({"[", clock_stamp(game_time), "] ", concat(parts)});
}

std::string time_until_text(double seconds) {
  // Rounding comes before the split into minutes, so 59.7 becomes 60 and reads as one minute, not
  // as 60 seconds.
  std::int64_t s = util::saturating_round(seconds);
  if (s < 60) return concat({std::to_string(s), "초 후"});
  std::int64_t m = s / 60;
  std::int64_t r = s % 60;
  // Up to ten seconds past a minute are dropped: 130 gives 2 and 10 and reads as two minutes, 131
  // keeps its 11 seconds, and 170 gives 2 and 50 and reads as three.
  if (r <= 10) return concat({std::to_string(m), "분 후"});
  if (r <= 49) return concat({std::to_string(m), "분 ", std::to_string(r), "초 후"});
  return concat({std::to_string(m + 1), "분 후"});
}

std::string_view position_label(std::string_view position) {
  if (position == "UTILITY") return "서포터";
  if (position == "JUNGLE") return "정글";
  if (position == "MID" || position == "MIDDLE") return "미드";
  if (position == "BOTTOM") return "원딜";
  if (position == "TOP") return "탑";
  return "적";
}

std::string clock_stamp(double game_time) {
  // The comparison is false for NaN too, which therefore shows as 00:00. Minutes are not split
  // into hours: 3725.9 becomes 62:05.
  std::int64_t t = game_time > 0 ? util::saturating_trunc(game_time) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(t / 60), static_cast<long long>(t % 60));
  return buf;
}

char lane_letter(std::string_view structure_name) {
  // The digit form has to be tried first, because the 'L' of "_L0_" would make the letter search
  // below call a bottom structure top.
  if (char lane = lane_of_digit_segment(structure_name)) return lane;
  for (char letter : {'L', 'C', 'R'})
    if (structure_name.find(letter) != std::string_view::npos) return letter;
  return 0;
}

std::unordered_set<std::string> ult_champion_set(const std::unordered_map<std::string, bool>& switches) {
  std::unordered_set<std::string> set;
  for (auto id : map_wide_ultimates) {
    auto it = switches.find(std::string(id));
    // A champion the settings do not mention is watched; it takes an explicit false to leave one
    // out.
    if (it == switches.end() || it->second) set.emplace(id);
  }
  return set;
}

std::uint64_t count_heal_items(const json* items, const std::unordered_set<std::int64_t>& heal_ids) {
  if (!live_client::array(items)) return 0;
  std::uint64_t n = 0;
  for (const json& slot : *items) {
    // A slot without a whole-number id becomes 0, which is not in the built-in list.
    std::int64_t id = live_client::whole_number(member(slot, "itemID")).value_or(0);
    bool heal = heal_ids.empty()
                    ? std::find(builtin_heal_items.begin(), builtin_heal_items.end(), id) != builtin_heal_items.end()
                    : heal_ids.contains(id);
    if (heal) ++n;
  }
  return n;
}

std::int64_t count_control_wards(const json* items) {
  if (!live_client::array(items)) return 0;
  std::int64_t n = 0;
  for (const json& slot : *items)
    if (live_client::whole_number(member(slot, "itemID")) == control_ward_item)
      n = util::saturating_add(n, live_client::whole_number(member(slot, "count")).value_or(1));
  return n;
}

}  // namespace game_alerts
