// The reader and the alert engine fed thousands of damaged versions of the
// two real documents: members deleted, kinds swapped, numbers replaced by
// huge, negative, not-a-number and fractional values, arrays emptied,
// truncated or stretched, texts replaced by awkward ones, and (through the
// fake game) bodies cut short or with bytes flipped. Nothing may throw, and
// under the sanitizer build nothing may touch memory it should not or
// overflow. The generator is seeded: a failure repeats.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"
#include "http/client.hpp"
#include "live_client/live_client.hpp"
#include "support/fake_http_server.hpp"
#include "support/live_client_captures.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace game_alerts_test;

// All choices are drawn from one generator, so adding, dropping or reordering a single draw
// changes all the damage that follows it. The standard leaves the algorithm of the distribution
// open, so a seed repeats a run with the same standard library but not necessarily with another.
class mutator {
 public:
  explicit mutator(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. Zero is handled apart because n - 1 would wrap round to the largest size.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The list must not be empty: below(0) is 0, and there would be no element 0. The result
    // refers into the list, so the list has to outlive its use.
    return v[below(v.size())];
  }

  // One damage somewhere in `doc`, three times in four inside the parts
  // that the reader and the rules look at.
  void damage(json& doc) {
    std::vector<json*> nodes;
    json* focus = &doc;
    // Earlier damage may have turned the document into something other than an object, or removed
    // the chosen part. In both cases the focus stays on the whole document.
    if (doc.is_object() && below(4) != 0) {
      static const std::vector<std::string> parts = {"allPlayers", "events", "gameData", "activePlayer"};
      auto it = doc.find(pick(parts));
      if (it != doc.end()) focus = &*it;
    }
    // The pointers hold only until the document changes, so they are gathered anew for each call
    // and just one node is damaged. Every node under the focus, container or leaf, is equally
    // likely.
    collect(*focus, nodes);
    json& n = *nodes[below(nodes.size())];
    switch (below(6)) {
      case 0:
        remove_part(n);
        break;
      case 1:
        n = odd_value();
        break;
      case 2:
        // The cast to void gives both branches the same type, since remove_part() returns nothing.
        n.is_number() ? void(n = odd_number(n)) : remove_part(n);
        break;
      case 3:
        reshape_array(n);
        break;
      case 4:
        n = odd_text();
        break;
      default:
        n = odd_number(n);
        break;
    }
  }

  // A body as the wire might bring it: cut short or with a byte changed.
  std::string damage_text(std::string text) {
    if (text.empty()) return text;
    // The length kept is 0 to size - 1, so at least one byte is lost and the body may end up
    // empty.
    if (below(2) == 0) return text.substr(0, below(text.size()));
    // The new byte can equal the old one, so now and then a body goes out unchanged.
    text[below(text.size())] = static_cast<char>(below(256));
    return text;
  }

 private:
  // Parents come before their children, and the value itself is always added, so the list is never
  // empty and damage() has something to pick.
  static void collect(json& v, std::vector<json*>& out) {
    out.push_back(&v);
    if (v.is_object())
      for (auto& [key, child] : v.items()) collect(child, out);
    else if (v.is_array())
      for (auto& child : v) collect(child, out);
  }

  void remove_part(json& n) {
    if (n.is_object() && !n.empty()) {
      auto it = n.begin();
      // Iterators over an object cannot jump, and adding to one throws, so this walks there step
      // by step. The array branch below can add the offset directly.
      std::advance(it, static_cast<std::ptrdiff_t>(below(n.size())));
      n.erase(it);
    } else if (n.is_array() && !n.empty()) {
      n.erase(n.begin() + static_cast<std::ptrdiff_t>(below(n.size())));
    } else {
      // A plain value or an empty container has no part to lose, so it becomes null itself.
      n = nullptr;
    }
  }

  void reshape_array(json& n) {
    if (!n.is_array()) {
      n = json::array();
      return;
    }
    // Emptied, shortened or stretched. Shortening goes on with an even chance at each step and may
    // remove nothing. Stretching appends 0 to 19 copies of the array's own elements, which doubles
    // some entries.
    switch (below(3)) {
      case 0:
        n = json::array();
        break;
      case 1:
        while (!n.empty() && below(2) == 0) n.erase(n.end() - 1);
        break;
      default:
        if (!n.empty())
          for (std::size_t i = 0, extra = below(20); i < extra; ++i) n.push_back(n[below(n.size())]);
        break;
    }
  }

  json odd_value() {
    switch (below(9)) {
      case 0:
        return nullptr;
      case 1:
        return true;
      case 2:
        return false;
      case 3:
        return json::array();
      case 4:
        return json::object();
      case 5:
        return json::array({1, "2", nullptr});
      case 6:
        return json{{"x", 1}};
      case 7:
        return odd_text();
      default:
        // The value being replaced is not known here, so the two cases that build on the old
        // number start from 0 and give 0.5 and -0.0.
        return odd_number(json(0));
    }
  }

  json odd_number(const json& was) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    switch (below(16)) {
      case 0:
        return std::numeric_limits<std::int64_t>::max();
      case 1:
        return std::numeric_limits<std::int64_t>::min();
      case 2:
        // Too large for a signed 64-bit integer, so a reader that assumes one must check first.
        return std::numeric_limits<std::uint64_t>::max();
      case 3:
        return 1e308;
      case 4:
        return -1e308;
      case 5:
        return std::nan("");
      case 6:
        return inf;
      case 7:
        return -inf;
      case 8:
        return -1;
      case 9:
        return 0;
      case 10:
        // Just beyond the signed 64-bit range, which ends near 9.22e18. Converting such a double
        // to an integer without a range check is undefined; the next case does the same at the
        // lower end.
        return 9.3e18;
      case 11:
        return -9.3e18;
      case 12:
        return 5e-324;
      case 13:
        return was.is_number() ? json(was.get<double>() + 0.5) : json(0.5);
      case 14:
        // Negated as a double, because negating the smallest 64-bit integer as an integer would
        // overflow.
        return was.is_number() ? json(-was.get<double>()) : json(-0.0);
      default:
        // From -100 to 3899, the one case in sixteen that gives an ordinary whole number.
        return static_cast<std::int64_t>(below(4000)) - 100;
    }
  }

  json odd_text() {
    // Static, so the list is built once and the reference from pick() stays valid while the result
    // is made from it.
    static const std::vector<std::string> texts = {"",
                                                   "#",
                                                   "###",
                                                   "a#",
                                                   "#b",
                                                   "Character_Name",
                                                   "Character_",
                                                   "_Name",
                                                   "game_character_displayname_",
                                                   "MIDDLE",
                                                   "SUPPORT",
                                                   "UTILITY",
                                                   "JUNGLE",
                                                   "NONE",
                                                   "ORDER",
                                                   "CHAOS",
                                                   "L",
                                                   "C",
                                                   "R",
                                                   "LCR",
                                                   "Inhib_TChaos_L1_P1_1",
                                                   "Turret_T100_L0_P3_1_0",
                                                   "Barracks_T1_C1",
                                                   "Turret_T2_L_03_A",
                                                   "DragonKill",
                                                   "BaronKill",
                                                   "HeraldKill",
                                                   "InhibKilled",
                                                   "TurretKilled",
                                                   "말랑",
                                                   "ㄱ",
                                                   "\xEA\xB0",
                                                   "\xED\x9E\xA3\xED\x9E\xA4",
                                                   "\xF0\x9F\x98\x80",
                                                   std::string(300, 'x')};
    return pick(texts);
  }

  std::mt19937_64 rng_;
};

Settings wide_open(mutator& m) {
  Settings s;
  s.debugMode = true;
  static const std::vector<std::string> scopes = {"team", "utility", "laner", ""};
  s.alertRoamingScope = m.pick(scopes);
  s.alertControlWardScope = m.pick(scopes);
  s.debugCsWatchScope = m.pick(scopes);
  // The ends of the range are here on purpose: 0 lets an even score pass as a gap, and the largest
  // value overflows 32 bits if it is multiplied by 60 to turn minutes into seconds.
  static const std::vector<std::uint32_t> thresholds = {0, 1, 2, 30, std::numeric_limits<std::uint32_t>::max()};
  s.healCounterThreshold = m.pick(thresholds);
  s.levelGapThreshold = m.pick(thresholds);
  s.csGapThreshold = m.pick(thresholds);
  s.objectiveTimerWarnMinutes = m.pick(thresholds);
  s.inhibitorTimerWarnSeconds = m.pick(thresholds);
  // Replaces the default rules instead of adding to them.
  s.itemAlertRules = {{-1, "완성 아이템", "team", true},
                      {-2, "회복 아이템", "laner", true},
                      {3157, "", "team", true},
                      {std::numeric_limits<std::int64_t>::min(), "x", "team", true}};
  return s;
}

TEST(Mutations, NeitherTheReaderNorTheEngineFalters) {
  catalogues loaded;
  mutator m(0x5eed'2025'0804ULL);
  const std::vector<json> originals = {test_support::capture(test_support::riot_id_2025),
                                       test_support::capture(test_support::ranked_2021)};
  constexpr int games = 60;
  constexpr int readings_per_game = 50;
  std::size_t said = 0;

  for (int g = 0; g < games; ++g) {
    const json& original = originals[static_cast<std::size_t>(g) % originals.size()];
    json first = original;
    // In these games the player list itself comes from a damaged document, so teams and state may
    // be built from players that are missing or odd.
    if (g % 2) m.damage(first);
    auto players = live_client::parse_all_game_data(first);
    auto settings = wide_open(m);
    const auto teams = GameTeams::from(players);
    // One state lasts for all 50 readings, so whatever a damaged reading leaves in it is carried
    // into the next.
    auto state = AlertState::create(players, settings);
    for (int r = 0; r < readings_per_game; ++r) {
      SCOPED_TRACE("game " + std::to_string(g) + ", reading " + std::to_string(r));
      // A fresh copy each time, so damage does not pile up: a reading has 1 to 8 damages and much
      // of it stays readable.
      json doc = original;
      for (std::size_t k = 0, n = 1 + m.below(8); k < n; ++k) m.damage(doc);
      EXPECT_NO_THROW(live_client::parse_all_game_data(doc));
      // New settings at readings 0, 10, 20, 30 and 40, while the state stays. The engine must
      // therefore cope with a state made under other switches and thresholds.
      if (r % 10 == 0) settings = wide_open(m);
      EXPECT_NO_THROW(said += game_alerts::evaluate(state, doc, players, teams, settings).alerts.size());
    }
  }
  // 3000 readings that were all rejected early would not throw either, so some of them must have
  // raised an alert.
  EXPECT_GT(said, 0u) << "the damaged readings still reach the rules";
}

// Damaged bodies through the whole read: TLS, status, parse, records.
TEST(Mutations, ReadPlayersTakesDamagedBodies) {
  mutator m(0xb0d1e5ULL);
  // Declared before the client, which uses its executor, so that it is destroyed after it.
  test_support::io_thread io;
  test_support::fake_http_server game;
  config::endpoints ep;
  ep.live_client = game.base_url();
  auto client =
      http::client::create(io.executor(), http::trust::anchor(test_support::test_certs().ca_pem, false)).value();
  const std::vector<std::string> originals = {test_support::capture_text(test_support::riot_id_2025),
                                              test_support::capture_text(test_support::ranked_2021)};

  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE("body " + std::to_string(i));
    std::string body;
    // Odd rounds damage the parsed document and send well-formed JSON; even rounds damage the raw
    // bytes. Dividing i by 2 before choosing the document gives each document both kinds.
    if (i % 2) {
      json doc = json::parse(originals[static_cast<std::size_t>(i / 2) % 2]);
      for (std::size_t k = 0, n = 1 + m.below(8); k < n; ++k) m.damage(doc);
      // odd_text() can bring in invalid UTF-8, on which the default handler throws; replace keeps
      // the failure out of the test's own code. Not-a-number and infinite values are written as
      // null, so in that form they reach only the other test.
      body = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    } else {
      body = m.damage_text(originals[static_cast<std::size_t>(i / 2) % 2]);
    }
    game.route(std::string(live_client::all_game_data_path), test_support::reply::json(body));
    std::vector<stats::LivePlayer> players;
    EXPECT_NO_THROW(players = test_support::run_async(live_client::read_players(client, ep)));
    // A changed byte keeps the length, so only cut bodies get here. The limit is half because a
    // cut that took nothing but trailing white space would still parse. The expected answer to an
    // unreadable body is an empty list, not an exception.
    if (i % 2 == 0 && body.size() < originals[static_cast<std::size_t>(i / 2) % 2].size() / 2) {
      EXPECT_TRUE(players.empty()) << "a body cut in half is no JSON";
    }
  }
}

}  // namespace
