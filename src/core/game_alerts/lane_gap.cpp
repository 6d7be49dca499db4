// Group 6: during the laning phase, lane by lane, the enemy laner is clearly
// ahead (once per lane), and later that lane has caught up (once per lane).

#include <limits>

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"
#include "util/saturating.hpp"

namespace game_alerts {

namespace {

using live_client::member;

struct lane {
  std::string_view position;
  std::string_view label;
};
constexpr lane lanes[] = {{"TOP", "탑"}, {"MID", "미드"}, {"BOTTOM", "바텀"}};

// The result points into `players`, so it holds only while that vector is unchanged; null means
// the team has no one in that position.
const LivePlayer* first_in_lane(const std::vector<LivePlayer>& players, const std::string& team,
                                std::string_view position) {
  for (const auto& p : players)
    if (p.team == team && p.position == position) return &p;
  return nullptr;
}

// The three figures compared between laners. Missing ones fall back to level 1, creep score 0 and
// kills 0, so an incomplete entry still compares.
struct standing {
  std::int64_t level, creep_score, kills;

  static standing of(const json& entry) {
    auto level = live_client::non_negative_integer(member(entry, "level")).value_or(1);
    const json* scores = member(entry, "scores");
    // The level is read as unsigned; capping it at the signed maximum keeps the conversion from
    // turning a huge value negative.
    return {static_cast<std::int64_t>(std::min<std::uint64_t>(level, std::numeric_limits<std::int64_t>::max())),
            live_client::whole_number(member(scores, "creepScore")).value_or(0),
            live_client::whole_number(member(scores, "kills")).value_or(0)};
  }
};

}  // namespace

void lane_gap(AlertState& s, const context& c, Output& out) {
  const double now = c.now.game_time;
  // The whole group rests after 840 seconds, so a lane that catches up later is not announced;
  // exactly 840 still runs.
  if (now > laning_phase_end) return;
  // Signed 64-bit copies, so that the negated thresholds below compare properly with negative
  // differences.
  const std::int64_t level_gap = c.settings.levelGapThreshold;
  const std::int64_t cs_gap = c.settings.csGapThreshold;

  for (const auto& [position, label] : lanes) {
    const LivePlayer* mine = first_in_lane(c.players, c.teams.my_team, position);
    const LivePlayer* theirs = first_in_lane(c.players, c.teams.enemy_team, position);
    if (!mine || !theirs) continue;
    const json* mine_entry = find_json_player(c.now.players, *mine);
    const json* theirs_entry = find_json_player(c.now.players, *theirs);
    if (!mine_entry || !theirs_entry) continue;

    auto a = standing::of(*mine_entry);
    auto b = standing::of(*theirs_entry);
    // Differences are ours minus theirs, so negative means the enemy leads.
    std::int64_t dl = util::saturating_sub(a.level, b.level);
    std::int64_t dc = util::saturating_sub(a.creep_score, b.creep_score);
    std::int64_t dk = util::saturating_sub(a.kills, b.kills);
    // Each side gets 0 to 3 signals. With thresholds 2 and 20, differences of -2 levels, -25
    // creeps and 0 kills give ahead 0 and behind 2. Kills need a lead of at least two.
    std::uint32_t ahead = (dl >= level_gap) + (dc >= cs_gap) + (dk > 1);
    std::uint32_t behind = (dl <= -level_gap) + (dc <= -cs_gap) + (dk < -1);

    std::string key(position);
    if (c.settings.debugMode) {
      auto signals = std::make_pair(ahead, behind);
      auto logged = s.lane_signals.find(key);
      // Logged only when a signal count changes: a level difference going from -3 to -4 under a
      // threshold of 2 adds no line.
      if (logged == s.lane_signals.end() || logged->second != signals) {
        out.logs.push_back(log_line(
            now, {label, " 판단: 레벨차 ", std::to_string(dl), " CS차 ", std::to_string(dc), " 킬차 ",
                  std::to_string(dk), " → 우세신호 ", std::to_string(ahead), "/열세신호 ", std::to_string(behind)}));
        s.lane_signals[key] = signals;
      }
    }

    // Each lane moves one way: unannounced, enemy ahead, caught up. The catch-up alert needs every
    // behind signal gone, not merely fewer than two, and since `lanes_ahead` is never cleared
    // here, neither alert repeats.
    if (s.lanes_ahead.contains(key)) {
      if (behind == 0 && !s.lanes_caught_up.contains(key)) {
        out.alerts.push_back(
            concat({label, " 라인이 회복됐어요. ", champion_with_particle(mine->champion), " 격차를 따라잡았어요."}));
        s.lanes_caught_up.insert(key);
      }
    } else if (behind >= 2 && ahead == 0) {
      out.alerts.push_back(
          concat({"상대 ", champion_with_particle(theirs->champion), " ", label, " 라인에서 앞서고 있어요."}));
      s.lanes_ahead.insert(key);
    }
  }
}

}  // namespace game_alerts
