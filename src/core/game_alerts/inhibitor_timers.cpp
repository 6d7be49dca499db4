// Group 4: a warning before a destroyed inhibitor comes back.

#include <cmath>

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"
#include "util/saturating.hpp"

namespace game_alerts {

namespace {

using live_client::member;
using live_client::text;

constexpr double inhibitor_respawn = 300;

// Whose inhibitor fell, judged by the killer's team: "우리팀" when the killer
// is not on the user's team, "상대팀" when they are, empty when the killer's
// team is unknown (minions, a name that matches no one).
std::string side_of_kill(const context& c, std::string_view killer) {
  if (killer.empty()) return {};
  const std::string* killer_team = nullptr;
  for (const auto& p : c.players)
    if (p.summonerName == killer) {
      killer_team = &p.team;
      break;
    }
  if (!killer_team) killer_team = text(member(find_json_player_by_name(c.now.players, killer), "team"));
  if (!killer_team) return {};
  return *killer_team != c.teams.my_team ? "우리팀" : "상대팀";
}

std::string_view lane_name(std::string_view inhibitor) {
  switch (lane_letter(inhibitor)) {
    case 'L':
      return "탑";
    case 'C':
      return "미드";
    case 'R':
      return "바텀";
    default:
      return "억제기";
  }
}

}  // namespace

void inhibitor_timers(AlertState& s, const context& c, Output& out) {
  if (c.now.events)
    for (const json& event : *c.now.events) {
      const std::string* kind = text(member(event, "EventName"));
      if (!kind || *kind != "InhibKilled") continue;
      const std::string* name = text(member(event, "InhibKilled"));
      // An inhibitor is timed from its first destruction only.
      if (!name || s.inhibitor_kills.contains(*name)) continue;
      s.inhibitor_kills[*name] = live_client::number(member(event, "EventTime")).value_or(0);
      s.inhibitor_labels[*name] = side_of_kill(c, live_client::text_or_empty(member(event, "KillerName")));
    }

  const double window = c.settings.inhibitorTimerWarnSeconds;
  for (const auto& [name, killed_at] : s.inhibitor_kills) {
    if (s.inhibitor_alerted.contains(name)) continue;
    double r = killed_at + inhibitor_respawn - c.now.game_time;
    if (!(r > 0 && r <= window)) continue;
    // "{lane}", or "{side} {lane}" when the side is known.
    auto label = s.inhibitor_labels.find(name);
    std::string_view side = label != s.inhibitor_labels.end() ? std::string_view(label->second) : "";
    // Seconds written like "%.0f": ties round to even.
    out.alerts.push_back(concat({side, side.empty() ? "" : " ", lane_name(name), " 억제기가 ",
                                 std::to_string(util::saturating_trunc(std::nearbyint(r))), "초 후 재생성됩니다."}));
    s.inhibitor_alerted.insert(name);
  }
}

}  // namespace game_alerts
