#pragma once

// A game's Live Client Data on 127.0.0.1 (HTTPS, the test authority): an
// "allgamedata" document of ten players that the test changes as the game
// goes on, and the document builder itself.
//
// The players are "Blue0".."Blue4" (ORDER) and "Red0".."Red4" (CHAOS), in
// the order TOP, JUNGLE, MIDDLE, BOTTOM, UTILITY; the user is "Blue2", the
// ORDER mid laner. Everyone is level 1 with no items and no farm, so a
// reading raises no alert unless its events do.

#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "live_client/live_client.hpp"
#include "support/fake_http_server.hpp"

namespace pipeline_test {

inline nlohmann::json live_player(const std::string& name, const std::string& team, const std::string& position,
                                  const std::string& champion) {
  return {{"riotIdGameName", name},
          {"riotIdTagLine", "KR1"},
          {"riotId", name + "#KR1"},
          {"summonerName", name + "#KR1"},
          {"rawChampionName", "game_character_displayname_" + champion},
          {"championName", champion},
          {"team", team},
          {"position", position},
          {"level", 1},
          {"isDead", false},
          {"items", nlohmann::json::array()},
          {"scores", {{"creepScore", 0}, {"kills", 0}, {"deaths", 0}, {"assists", 0}, {"wardScore", 0.0}}},
          {"summonerSpells",
           {{"summonerSpellOne", {{"displayName", "점멸"}}}, {"summonerSpellTwo", {{"displayName", "점화"}}}}},
          {"runes", {{"keystone", {{"displayName", "정복자"}, {"id", 8010}}}}}};
}

// The document at `game_time` seconds with these events.
inline nlohmann::json live_document(double game_time, nlohmann::json events = nlohmann::json::array(),
                                    std::size_t players = 10) {
  const char* positions[] = {"TOP", "JUNGLE", "MIDDLE", "BOTTOM", "UTILITY"};
  const char* blue[] = {"Garen", "LeeSin", "Ahri", "Jinx", "Thresh"};
  const char* red[] = {"Darius", "Zed", "Lux", "Caitlyn", "Nami"};
  nlohmann::json all = nlohmann::json::array();
  for (int i = 0; i < 5; ++i) all.push_back(live_player("Blue" + std::to_string(i), "ORDER", positions[i], blue[i]));
  for (int i = 0; i < 5; ++i) all.push_back(live_player("Red" + std::to_string(i), "CHAOS", positions[i], red[i]));
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(players, 10)), all.end());
  return {{"activePlayer", {{"riotIdGameName", "Blue2"}, {"riotIdTagLine", "KR1"}, {"summonerName", "Blue2#KR1"}}},
          {"allPlayers", std::move(all)},
          {"events", {{"Events", std::move(events)}}},
          {"gameData", {{"gameMode", "CLASSIC"}, {"gameTime", game_time}}}};
}

// A dragon killed at `at` seconds.
inline nlohmann::json dragon_kill(double at) {
  return {{"EventID", 1},          {"EventName", "DragonKill"}, {"EventTime", at},
          {"KillerName", "Blue1"}, {"DragonType", "Fire"},      {"Stolen", "False"}};
}

// 100 s before the next dragon (killed at 420 s, back at 720 s): inside the
// default two-minute warning, so this reading raises the dragon alert.
inline nlohmann::json dragon_soon() { return live_document(620, nlohmann::json::array({dragon_kill(420)})); }

class live_game {
 public:
  live_game() {
    server_.route(std::string(live_client::all_game_data_path), [this](const test_support::recorded_request&) {
      std::lock_guard lock(m_);
      return answer_;
    });
  }

  // What every later reading answers.
  void serve(nlohmann::json document) { serve(test_support::reply::json(document.dump())); }
  void serve(test_support::reply r) {
    std::lock_guard lock(m_);
    answer_ = std::move(r);
  }

  std::string base_url() const { return server_.base_url(); }
  test_support::fake_http_server& server() { return server_; }
  std::size_t readings() const { return server_.count(live_client::all_game_data_path); }

 private:
  std::mutex m_;
  test_support::reply answer_ = test_support::reply::json(live_document(0).dump());
  // Last, so that it stops answering before what it answers with goes.
  test_support::fake_http_server server_;
};

}  // namespace pipeline_test
