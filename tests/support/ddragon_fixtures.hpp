#pragma once

// A Data Dragon stand-in over HTTPS on 127.0.0.1: "/api/versions.json" and
// small Korean champion.json and item.json files for that version. Each file
// can be swapped for another reply (garbage, an error page, a stall), and the
// server counts the requests.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "support/fake_http_server.hpp"
#include "support/test_certs.hpp"

namespace test_support {

// Deliberately not the built-in fallback "15.14.1".
inline constexpr std::string_view ddragon_version = "15.20.1";

inline std::string ddragon_champion_json() {
  return R"({"type":"champion","version":"15.20.1","data":{
    "TwistedFate":{"id":"TwistedFate","name":"트위스티드 페이트"},
    "LeeSin":{"id":"LeeSin","name":"리 신"},
    "MonkeyKing":{"id":"MonkeyKing","name":"오공"},
    "Nameless":{"id":"Nameless","title":"no name here"},
    "NumberName":{"id":"NumberName","name":5}}})";
}

// The item file. Besides the hand-written entries it holds 20 core items
// "완성 아이템 01".."20" (ids 8001..8020, 1500 to 2450 gold), so an empty
// query fills up and a query for "아이템" runs into the limit of 20.
//
// Dearest first, the core items are: 3089 (3600), 3031 (3450), 3072 (3400),
// 3157 (3250), 3153 (3200), 4633 (3100), 220000 and 3046 (2800 each, in that
// order), then the fillers 8020..8001. 3003 (2900) is dear but builds into
// another item, so it is not core. Heal items: 3072, 3153, 4633.
inline std::string ddragon_item_json() {
  auto doc = nlohmann::json::parse(R"({"type":"item","version":"15.20.1","data":{
    "1001":{"name":"장화","gold":{"total":300,"purchasable":true},"tags":["Boots"],"into":["3006"],"maps":{"11":true}},
    "1036":{"name":"롱소드","gold":{"total":350,"purchasable":true},"tags":["Damage"],"into":["1053"],"maps":{"11":true}},
    "1037":{"name":"곡괭이","gold":{"total":875,"purchasable":true},"tags":["Damage"],"into":["3031"],"maps":{"11":true}},
    "1038":{"name":"B. F. 대검","gold":{"total":1300,"purchasable":true},"tags":["Damage"],"into":["3031","3072"],"maps":{"11":true}},
    "1052":{"name":"증폭의 고서","gold":{"total":400,"purchasable":true},"tags":["SpellDamage"],"into":["2420"],"maps":{"11":true}},
    "1053":{"name":"흡혈의 낫","gold":{"total":900,"purchasable":true},"tags":["Damage","LifeSteal"],"from":["1036"],"into":["3072","3153"],"maps":{"11":true}},
    "1058":{"name":"쓸데없이 큰 지팡이","gold":{"total":1200,"purchasable":true},"tags":["SpellDamage"],"into":["3089"],"maps":{"11":true}},
    "2003":{"name":"체력 물약","gold":{"total":50,"purchasable":true},"tags":["Consumable"],"maps":{"11":true}},
    "2420":{"name":"팔목 보호대","gold":{"total":1600,"purchasable":true},"tags":["Armor","SpellDamage"],"from":["1052"],"into":["3157"],"maps":{"11":true}},
    "3003":{"name":"대천사의 지팡이","gold":{"total":2900,"purchasable":true},"tags":["Mana"],"from":["1052"],"into":["3040"],"maps":{"11":true}},
    "3006":{"name":"광전사의 군화","gold":{"total":1100,"purchasable":true},"tags":["Boots","AttackSpeed"],"from":["1001"],"maps":{"11":true}},
    "3031":{"name":"무한의 대검","gold":{"total":3450,"purchasable":true},"tags":["Damage","CriticalStrike"],"from":["1038","1037","1037"],"maps":{"11":true}},
    "3046":{"name":"유령 무희","gold":{"total":2800,"purchasable":true},"tags":["AttackSpeed"],"from":["1037"],"maps":{"11":true}},
    "3072":{"name":"피바라기","gold":{"total":3400,"purchasable":true},"tags":["Damage","LifeSteal"],"from":["1038","1053","1036"],"maps":{"11":true}},
    "3089":{"name":"Rabadon의 죽음모자","gold":{"total":3600,"purchasable":true},"tags":["SpellDamage"],"from":["1058","1058"],"maps":{"11":true}},
    "3153":{"name":"몰락한 왕의 검","gold":{"total":3200,"purchasable":true},"tags":["Damage","LifeSteal"],"from":["1053","1037"],"maps":{"11":true}},
    "3157":{"name":"존야의 모래시계","gold":{"total":3250,"purchasable":true},"tags":["SpellDamage","Armor","Active"],"from":["2420","1058","1026"],"maps":{"11":true}},
    "3340":{"name":"투명 와드","gold":{"total":0,"purchasable":true},"tags":["Trinket"],"maps":{"11":true}},
    "3513":{"name":"전령의 눈","gold":{"total":0,"purchasable":false},"tags":["Trinket"],"maps":{"11":true}},
    "4633":{"name":"균열 생성기","gold":{"total":3100,"purchasable":true},"tags":["SpellDamage","SpellVamp"],"from":["1052","1052"],"maps":{"11":true}},
    "220000":{"name":"아레나 검","gold":{"total":2800,"purchasable":true},"tags":["Damage"],"from":["1037"],"maps":{"11":true}},
    "6000":{"name":"칼바람 전용 검","gold":{"total":3300,"purchasable":true},"tags":["Damage"],"from":["1037"],"maps":{"11":false,"12":true}}}})");
  auto& data = doc["data"];
  for (int n = 1; n <= 20; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "완성 아이템 %02d", n);
    data[std::to_string(8000 + n)] = {{"name", name},
                                      {"gold", {{"total", 1450 + 50 * n}, {"purchasable", true}}},
                                      {"tags", {"Health"}},
                                      {"from", {"1052"}},
                                      {"maps", {{"11", true}}}};
  }
  return doc.dump();
}

class ddragon_fake {
 public:
  // Over HTTPS with the test CA, or over plain HTTP for a program that
  // trusts only the system's anchors.
  explicit ddragon_fake(fake_http_server::tls mode = fake_http_server::tls::test_ca) : server_(mode) {
    serve_versions(reply::json(R"([")" + std::string(ddragon_version) + R"(","15.19.1","lolpatch_7.20"])"));
    serve_champions(reply::json(ddragon_champion_json()));
    serve_items(reply::json(ddragon_item_json()));
  }

  static std::string champion_path() { return "/cdn/" + std::string(ddragon_version) + "/data/ko_KR/champion.json"; }
  static std::string item_path() { return "/cdn/" + std::string(ddragon_version) + "/data/ko_KR/item.json"; }

  void serve_versions(reply r) { server_.route("/api/versions.json", std::move(r)); }
  void serve_versions(fake_http_server::handler h) { server_.route("/api/versions.json", std::move(h)); }
  void serve_champions(reply r) { server_.route(champion_path(), std::move(r)); }
  void serve_items(reply r) { server_.route(item_path(), std::move(r)); }

  std::size_t version_requests() const { return server_.count("/api/versions.json"); }
  std::size_t champion_requests() const { return server_.count(champion_path()); }
  std::size_t item_requests() const { return server_.count(item_path()); }

  // The fake's address with short time-outs.
  config::endpoints endpoints(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    config::endpoints ep;
    ep.ddragon = server_.base_url();
    ep.ddragon_connect_timeout = timeout;
    ep.ddragon_timeout = timeout;
    return ep;
  }
  static http::trust trust() { return http::trust::anchor(test_certs().ca_pem); }
  // A client on `ex` that trusts the fake.
  static http::client client(const asio::any_io_executor& ex) { return http::client::create(ex, trust()).value(); }

  fake_http_server& server() { return server_; }
  const fake_http_server& server() const { return server_; }

 private:
  fake_http_server server_;
};

}  // namespace test_support
