// Group 3: warnings before the dragon, Baron Nashor and the Rift Herald spawn.

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"
#include "util/saturating.hpp"

namespace game_alerts {

namespace {

using live_client::member;

constexpr double first_dragon = 300;
constexpr double first_baron = 1200;
constexpr double herald_spawn = 840;
constexpr double dragon_respawn = 300;
constexpr double baron_respawn = 360;
constexpr double summoners_rift = 11;

struct objective {
  std::optional<double>& next;
  bool& alerted;
  std::string_view subject;
  bool spawns_once;  // the Herald: its warning is never re-armed
};

// Kill events come again in every reading; their EventTime in milliseconds
// tells them apart. Returns the event time of a kill not seen before.
std::optional<double> new_kill(std::unordered_set<std::int64_t>& seen, const json& event) {
  double t = live_client::number(member(event, "EventTime")).value_or(0);
  if (!seen.insert(util::saturating_trunc(t * 1000)).second) return std::nullopt;
  return t;
}

// Summoner's Rift is map 11. Other maps (ARAM's 12, Arena's 30) have no
// dragon, Baron or Herald; a reading without a map number is taken for the
// Rift, and so is one whose map number is not a number.
bool has_rift_objectives(const json& document) {
  auto map = live_client::number(member(member(document, "gameData"), "mapNumber"));
  return !map || *map == summoners_rift;
}

}  // namespace

void objective_timers(AlertState& s, const context& c, Output& out) {
  if (!has_rift_objectives(c.now.document)) return;
  const double now = c.now.game_time;
  if (now > 0) {
    if (!s.dragon_next) s.dragon_next = first_dragon;
    if (!s.baron_next) s.baron_next = first_baron;
    if (!s.herald_next) s.herald_next = herald_spawn;
  }

  if (c.now.events)
    for (const json& event : *c.now.events) {
      const std::string* name = live_client::text(member(event, "EventName"));
      if (!name) continue;
      if (*name == "DragonKill") {
        if (auto t = new_kill(s.dragon_kill_keys, event)) {
          s.dragon_next = *t + dragon_respawn;
          s.dragon_alerted = false;
        }
      } else if (*name == "BaronKill") {
        if (auto t = new_kill(s.baron_kill_keys, event)) {
          s.baron_next = *t + baron_respawn;
          s.baron_alerted = false;
        }
      } else if (*name == "HeraldKill") {
        if (new_kill(s.herald_kill_keys, event)) s.herald_next.reset();
      }
    }

  const double window = c.settings.objectiveTimerWarnMinutes * 60.0;
  objective objectives[] = {{s.dragon_next, s.dragon_alerted, "드래곤이 ", false},
                            {s.baron_next, s.baron_alerted, "바론이 ", false},
                            {s.herald_next, s.herald_alerted, "전령이 ", true}};
  for (auto& o : objectives) {
    if (!o.next) continue;
    double d = *o.next - now;
    if (d > 0 && d <= window && !o.alerted) {
      out.alerts.push_back(concat({o.subject, time_until_text(d), " 생성됩니다."}));
      o.alerted = true;
    } else if (d <= 0) {
      // Spawned: the dragon and Baron wait for their next kill to set a new
      // time; the Herald's timer goes (and comes back as 840 at the next
      // reading, already announced).
      if (o.spawns_once)
        o.next.reset();
      else
        o.alerted = false;
    }
  }
}

}  // namespace game_alerts
