#pragma once

// What the alert rule tests share: the catalogues the rules read, a small
// game of ten players, readings built from it, and a runner for sequences of
// readings with the alerts and log lines each one must give.

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "champion_data/champion_data.hpp"
#include "game_alerts/evaluate.hpp"
#include "item_data/item_data.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/services.hpp"

namespace game_alerts_test {

using game_alerts::AlertState;
using game_alerts::GameTeams;
using nlohmann::json;
using settings::Settings;
using stats::LivePlayer;

// Korean names of the champions the tests meet, and a few made up to test
// the particles.
inline std::string champion_json() {
  json data = json::object();
  auto add = [&](const char* id, const char* name) { data[id] = {{"id", id}, {"name", name}}; };
  // The small game.
  add("Ahri", "아리");
  add("Garen", "가렌");
  add("Amumu", "아무무");
  add("Jinx", "징크스");
  add("Galio", "갈리오");
  add("Shen", "쉔");
  add("LeeSin", "리 신");
  add("TwistedFate", "트위스티드 페이트");
  add("Ezreal", "이즈리얼");
  add("Thresh", "쓰레쉬");
  // The real documents.
  for (auto [id, name] : {std::pair{"Sett", "세트"},
                          {"Lissandra", "리산드라"},
                          {"Samira", "사미라"},
                          {"Rell", "렐"},
                          {"Renekton", "레넥톤"},
                          {"Shaco", "샤코"},
                          {"Teemo", "티모"},
                          {"Aurora", "오로라"},
                          {"Jax", "잭스"},
                          {"Talon", "탈론"},
                          {"Kassadin", "카사딘"},
                          {"Caitlyn", "케이틀린"},
                          {"Zyra", "자이라"},
                          {"Viego", "비에고"},
                          {"Graves", "그레이브즈"},
                          {"MissFortune", "미스 포츈"},
                          {"Lux", "럭스"}})
    add(id, name);
  // Particles.
  add("TrailingDigit", "말랑 2");
  add("TrailingLatin", "아리X");
  add("TrailingSpace", "벨코즈 ");
  add("Blank", "");
  return json{{"type", "champion"}, {"version", test_support::ddragon_version}, {"data", data}}.dump();
}

// The installed services with a champion and an item catalogue served by a
// Data Dragon fake; loaded at once unless asked otherwise. The item file is
// the shared fixture's: core items include 3031, 3072, 3089, 3153, 3157,
// 4633; healing items are 3072, 3153 and 4633.
class catalogues {
 public:
  explicit catalogues(bool loaded = true) {
    fake_.serve_champions(test_support::reply::json(champion_json()));
    wiring::services s;
    s.champions =
        champion_data::catalogue::create(fake_.endpoints(), test_support::ddragon_fake::client(io_.executor()));
    s.items = item_data::catalogue::create(fake_.endpoints(), test_support::ddragon_fake::client(io_.executor()));
    champions_ = s.champions;
    items_ = s.items;
    installed_.emplace(std::move(s));
    if (loaded) load();
  }
  void load() {
    test_support::run_async(champions_->load());
    test_support::run_async(items_->load());
  }

 private:
  test_support::io_thread io_;
  test_support::ddragon_fake fake_;
  std::shared_ptr<champion_data::catalogue> champions_;
  std::shared_ptr<item_data::catalogue> items_;
  std::optional<test_support::installed_services> installed_;
};

// ---- The small game -----------------------------------------------------------

inline LivePlayer player(std::string name, std::string champion, std::string team, std::string position,
                         bool local = false) {
  return LivePlayer{.summonerName = std::move(name),
                    .tagLine = "KR1",
                    .champion = std::move(champion),
                    .team = std::move(team),
                    .position = std::move(position),
                    .isLocalPlayer = local};
}

// The user plays Ahri in the middle for ORDER. The enemies (CHAOS) bring
// three map-wide ultimates (Shen, Twisted Fate, Ezreal); so does the user's
// support (Galio).
inline std::vector<LivePlayer> small_game() {
  return {
      player("ally_top", "Garen", "ORDER", "TOP"),         player("ally_jungle", "Amumu", "ORDER", "JUNGLE"),
      player("me", "Ahri", "ORDER", "MID", true),          player("ally_bottom", "Jinx", "ORDER", "BOTTOM"),
      player("ally_support", "Galio", "ORDER", "UTILITY"), player("enemy_top", "Shen", "CHAOS", "TOP"),
      player("enemy_jungle", "LeeSin", "CHAOS", "JUNGLE"), player("enemy_mid", "TwistedFate", "CHAOS", "MID"),
      player("enemy_bottom", "Ezreal", "CHAOS", "BOTTOM"), player("enemy_support", "Thresh", "CHAOS", "UTILITY"),
  };
}

// Every switch off, no item rules, no debug lines: a test turns on what it
// is about.
inline Settings quiet_settings() {
  Settings s;
  s.alertGlobalUlt = s.alertHealCounter = s.alertObjectiveTimer = s.alertInhibitorTimer = false;
  s.alertRoaming = s.alertLaneGap = s.alertControlWard = s.debugMode = false;
  s.itemAlertRules.clear();
  return s;
}

// ---- Readings -------------------------------------------------------------------

// How a player stands in one reading. `patch` is merged into the entry last
// (json merge-patch: null removes a member).
struct look {
  json level = 1;
  bool dead = false;
  std::vector<json> items = {};  // item ids, or whole item objects
  json cs = 0;
  json kills = 0;
  json ward = 0.0;
  json patch = json::object();
};

// The player's entry as the game writes it (positions "MIDDLE"/"UTILITY").
inline json entry(const LivePlayer& p, const look& l = {}) {
  json items = json::array();
  for (const auto& item : l.items) items.push_back(item.is_object() ? item : json{{"itemID", item}, {"count", 1}});
  json e = {{"summonerName", p.summonerName + "#" + p.tagLine},
            {"riotId", p.summonerName + "#" + p.tagLine},
            {"riotIdGameName", p.summonerName},
            {"riotIdTagLine", p.tagLine},
            {"championName", p.champion},
            {"rawChampionName", "game_character_displayname_" + p.champion},
            {"team", p.team},
            {"position", p.position == "MID" ? "MIDDLE" : p.position},
            {"level", l.level},
            {"isDead", l.dead},
            {"items", items},
            {"scores", {{"creepScore", l.cs}, {"kills", l.kills}, {"wardScore", l.ward}}}};
  e.merge_patch(l.patch);
  return e;
}

inline json event(const char* name, double time, json more = json::object()) {
  json e = {{"EventName", name}, {"EventTime", time}};
  e.update(more);
  return e;
}

// A reading at `time` with an entry for every player of `game` (standing as
// `looks` says, by summonerName) and these events.
inline json reading_of(const std::vector<LivePlayer>& game, double time, const std::map<std::string, look>& looks = {},
                       std::vector<json> events = {}) {
  json all = json::array();
  for (const auto& p : game) {
    auto l = looks.find(p.summonerName);
    all.push_back(entry(p, l != looks.end() ? l->second : look{}));
  }
  json doc = {{"activePlayer", {{"riotIdGameName", "me"}, {"riotIdTagLine", "KR1"}}},
              {"allPlayers", all},
              {"events", {{"Events", json(events)}}},
              {"gameData", {{"gameMode", "CLASSIC"}, {"gameTime", time}}}};
  return doc;
}

inline json reading(double time, const std::map<std::string, look>& looks = {}, std::vector<json> events = {}) {
  return reading_of(small_game(), time, looks, std::move(events));
}

// ---- Sequences ------------------------------------------------------------------

struct step {
  json reading;
  std::vector<std::string> alerts = {};
  std::vector<std::string> logs = {};
  // Applied to the settings before this reading (a switch turned on or off).
  std::function<void(Settings&)> change = {};
};

struct sequence_case {
  const char* name;
  std::function<void(Settings&)> setup;  // on quiet_settings(), before the state is built
  std::vector<step> steps;
  std::vector<LivePlayer> game = small_game();
};
inline void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const testing::TestParamInfo<sequence_case>& info) { return info.param.name; }

// The texts one per line, as they read (gtest escapes non-ASCII bytes).
inline std::string lines(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += "\n  " + t;
  return s;
}

// Runs the readings in order against one state; each must give exactly its
// alerts and log lines.
inline void run_sequence(const sequence_case& c) {
  Settings settings = quiet_settings();
  if (c.setup) c.setup(settings);
  const auto teams = GameTeams::from(c.game);
  auto state = AlertState::create(c.game, settings);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const auto& s = c.steps[i];
    const json* time = s.reading.is_object() && s.reading.contains("gameData") && s.reading["gameData"].is_object() &&
                               s.reading["gameData"].contains("gameTime")
                           ? &s.reading["gameData"]["gameTime"]
                           : nullptr;
    SCOPED_TRACE("reading " + std::to_string(i + 1) + " at " + (time ? time->dump() : "no time"));
    if (s.change) s.change(settings);
    auto out = game_alerts::evaluate(state, s.reading, c.game, teams, settings);
    EXPECT_EQ(out.alerts, s.alerts) << "alerts:" << lines(out.alerts) << "\nexpected:" << lines(s.alerts);
    EXPECT_EQ(out.logs, s.logs) << "logs:" << lines(out.logs) << "\nexpected:" << lines(s.logs);
  }
}

// A test of sequences with the catalogues loaded.
class AlertSequence : public testing::TestWithParam<sequence_case> {
 protected:
  catalogues catalogues_;
};

}  // namespace game_alerts_test
