// Group 5: during the laning phase, an enemy laner who came back to life and
// has not shown up in lane within the walking time may be roaming.
//
// A change of the enemy's items or ward score after the respawn is taken as
// a sign that they were seen, and ends the watch quietly. The watch of an
// enemy starts only after a death this group has seen.

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"

namespace game_alerts {

namespace {

using live_client::member;

// Seconds from the fountain back to the lane.
std::optional<double> grace_time(std::string_view position) {
  if (position == "MID") return 17;
  if (position == "TOP" || position == "BOTTOM" || position == "UTILITY") return 28;
  return std::nullopt;
}

// Positions whose lane lost a turret (of either team).
struct closed_lanes {
  bool top = false, mid = false, bottom = false;

  static closed_lanes of(const json* events) {
    closed_lanes closed;
    if (!events) return closed;
    for (const json& event : *events) {
      const std::string* kind = live_client::text(member(event, "EventName"));
      const std::string* turret = live_client::text(member(event, "TurretKilled"));
      if (!kind || *kind != "TurretKilled" || !turret) continue;
      switch (lane_letter(*turret)) {
        case 'L':
          closed.top = true;
          break;
        case 'C':
          closed.mid = true;
          break;
        case 'R':
          closed.bottom = true;
          break;
        default:
          break;
      }
    }
    return closed;
  }

  bool holds(std::string_view position) const {
    if (position == "TOP") return top;
    if (position == "MID") return mid;
    if (position == "BOTTOM" || position == "UTILITY") return bottom;
    return false;
  }
};

std::vector<std::int64_t> item_list(const json* items) {
  std::vector<std::int64_t> ids;
  if (live_client::array(items))
    for (const json& slot : *items)
      if (auto id = live_client::whole_number(member(slot, "itemID"))) ids.push_back(*id);
  return ids;
}

}  // namespace

void roaming_watch(AlertState& s, const context& c, Output& out) {
  const double now = c.now.game_time;
  if (now > laning_phase_end) return;
  const auto closed = closed_lanes::of(c.now.events);
  const bool debug = c.settings.debugMode;

  for (const auto& p : c.players) {
    if (!player_matches_roaming_scope(p, c.teams, c.settings.alertRoamingScope) || closed.holds(p.position)) continue;
    const json* entry = find_json_player(c.now.players, p);
    if (!entry) continue;
    const json* dead = member(entry, "isDead");
    const bool is_dead = dead && dead->is_boolean() && dead->get<bool>();
    auto items = item_list(member(entry, "items"));
    double ward_score = live_client::number(member(member(entry, "scores"), "wardScore")).value_or(0);
    auto& w = s.roaming[p.summonerName];

    if (is_dead) {
      w.was_dead = true;
      w.respawn_at.reset();
    } else if (w.was_dead) {
      w.was_dead = false;
      w.respawn_at = now;
      w.items_at_respawn = std::move(items);
      w.ward_score_at_respawn = ward_score;
      if (debug) out.logs.push_back(log_line(now, {position_label(p.position), " 부활 감지, 로밍 추적 시작"}));
    } else if (w.respawn_at) {
      auto grace = grace_time(p.position);
      if (!grace) {
        w.respawn_at.reset();
        continue;
      }
      std::string_view reason;
      if (items != w.items_at_respawn)
        reason = "아이템 변경 감지";
      else if (!(ward_score == w.ward_score_at_respawn))  // NaN counts as a change
        reason = "wardScore 변경 감지";
      if (!reason.empty()) {
        if (debug)
          out.logs.push_back(
              log_line(now, {position_label(p.position), " ", reason, " → 시야 획득으로 판단, 추적 취소"}));
        w.respawn_at.reset();
      } else if (now >= *w.respawn_at + *grace) {
        out.alerts.push_back(concat({"상대 ", position_label(p.position), " ", champion_with_particle(p.champion),
                                     " 라인에 복귀하지 않고 있어요. 로밍에 주의하세요."}));
        w.respawn_at.reset();
      }
    }
  }
}

}  // namespace game_alerts
