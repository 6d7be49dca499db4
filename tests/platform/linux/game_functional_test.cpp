// The road of one game through the real program under Xvfb. A process named
// LeagueClientUx points at the fake League client, which goes through
// champion select into the game; a fake Live Client Data serves a real
// capture as the ten players, and later readings with a dragon kill; the
// vendor's backend fake (plain HTTP on 127.0.0.1) answers the players, the
// briefing and the speech for a user whose session token sits in a private
// GNOME Keyring. The page, driven by game_probe.cpp, must see the whole road
// in order, and nothing of the game once the client reports its end. Run by
// ctest under Xvfb with a session bus of its own (tests/support/with-display).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "functional_support.hpp"
#include "signed_in.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_league_client.hpp"
#include "support/live_client_captures.hpp"
#include "support/named_process.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"
#include "text/base64.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using functional::program;
using functional::read_file;
using functional::scratch_dirs;
using functional::signal_pipe;
using test_support::fake_backend;
using test_support::fake_league_client;
using test_support::recorded_request;
using test_support::reply;

// The capture, later in the game: 100 s before the dragon killed now
// respawns.
json with_dragon_kill() {
  json doc = test_support::capture(test_support::riot_id_2025);
  const double now = 1150;
  doc["gameData"]["gameTime"] = now;
  doc["events"]["Events"].push_back(
      {{"EventID", 999}, {"EventName", "DragonKill"}, {"EventTime", now - 200}, {"KillerName", "Aphroditeishot"}});
  return doc;
}

// The backend's histories: every live player of the request, found.
reply players_found(const recorded_request& req) {
  const json body = json::parse(req.body);
  json list = json::array();
  for (const auto& p : body["players"])
    list.push_back({{"summonerName", p["summonerName"]},
                    {"tagLine", p["tagLine"]},
                    {"puuid", "puuid-" + p["summonerName"].get<std::string>()},
                    {"tier", "GOLD"},
                    {"rank", "II"},
                    {"lp", 40},
                    {"champion", p["champion"]},
                    {"team", p["team"]},
                    {"position", p["position"]},
                    {"isLocalPlayer", p["isLocalPlayer"]}});
  return reply::json(list.dump());
}

// Speech: the text back as one segment of stand-in audio.
reply spoken(const recorded_request& req) {
  const auto text = json::parse(req.body)["text"].get<std::string>();
  return reply::json(
      json{{"segments", {{{"contentType", "audio/wav"}, {"audioBase64", text::base64_encode("RIFF" + text)}}}}}.dump());
}

std::vector<std::string> names(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["name"]);
  return out;
}

std::ptrdiff_t first_index(const json& events, const std::function<bool(const json&)>& pred, std::ptrdiff_t from = 0) {
  for (std::ptrdiff_t i = from; i < static_cast<std::ptrdiff_t>(events.size()); ++i)
    if (pred(events[static_cast<std::size_t>(i)])) return i;
  return -1;
}

TEST(game_functional, a_game_from_its_start_to_its_end_reaches_the_page_in_order) {
  const auto started = std::chrono::steady_clock::now();
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const auto runtime_dir = test_support::make_temp_dir("varnolol-run-");
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  const auto scratch = test_support::make_temp_dir("varnolol-game-");
  const auto install = scratch / "League of Legends";
  fs::create_directory(install);
  const scratch_dirs cleanup{{home, runtime_dir, scratch}};

  // The user is signed in to the backend, which is this fake.
  fake_backend backend("session-token-functional", test_support::fake_http_server::tls::none);
  backend.serve(fake_backend::players, [](const recorded_request& r) { return players_found(r); });
  backend.serve(fake_backend::briefing, reply::json(R"({"text":"초반 싸움에 힘을 모으세요."})"));
  backend.serve(fake_backend::speak, [](const recorded_request& r) { return spoken(r); });
  ASSERT_TRUE(functional::sign_in(scratch / "keyring", home, backend.token(), backend.base_url()));

  // The game on this machine.
  test_support::fake_http_server live;
  live.route("/liveclientdata/allgamedata", reply::json(test_support::capture_text(test_support::riot_id_2025)));

  std::ofstream(scratch / "ca.pem") << test_support::test_certs().ca_pem;
  std::ofstream(scratch / "endpoints.json") << json{
      {"loopbackCa", (scratch / "ca.pem").string()},
      {"liveClient", live.base_url()},
      {"ddragon", "https://127.0.0.1:1"},
      {"alertPollMs", 300},
      {"speakerWaitMs", 100}}.dump();

  fake_league_client client;
  client.route("/lol-gameflow/v1/session", 200, R"({"gameData":{"gameId":4242}})");
  client.add_script({fake_league_client::frame::phase("ChampSelect"), fake_league_client::frame::phase("GameStart"),
                     fake_league_client::frame::phase("InProgress")});
  const test_support::named_process league("LeagueClientUx",
                                           {"--app-port=0", "--install-directory=" + install.string()});

  signal_pipe probe;
  program varnolol({{"HOME", home},
                    {"XDG_RUNTIME_DIR", runtime_dir},
                    {"GTK_MODULES", GAME_PROBE_MODULE},
                    {"VARNOLOL_PROBE_OUT", scratch / "probe.json"},
                    {"VARNOLOL_PROBE_SIGNAL_FD", std::to_string(probe.writer())},
                    {"VARNOLOL_ENDPOINTS", scratch / "endpoints.json"}},
                   scratch / "stderr.txt");
  ASSERT_TRUE(varnolol.started());

  ASSERT_EQ(probe.next_line(), "listening") << varnolol.errors();
  client.write_lockfile(install / "lockfile");
  ASSERT_EQ(probe.next_line(), "briefed") << varnolol.errors();
  live.route("/liveclientdata/allgamedata", reply::json(with_dragon_kill().dump()));
  ASSERT_EQ(probe.next_line(), "alerted") << varnolol.errors();
  client.push({fake_league_client::frame::phase("WaitingForStats"), fake_league_client::frame::phase("EndOfGame")});
  ASSERT_EQ(probe.next_line(), "ended") << varnolol.errors();
  const auto readings_at_end = live.count("/liveclientdata/allgamedata");
  ASSERT_EQ(varnolol.wait(), 0) << varnolol.errors();
  const auto took = std::chrono::steady_clock::now() - started;

  const json events = json::parse(read_file(scratch / "probe.json"))["events"];
  const auto named = [&](const char* name, std::ptrdiff_t from = 0) {
    return first_index(
        events, [&](const json& e) { return e["name"] == name; }, from);
  };
  const auto connected = named("lcu-connected");
  const auto game_start = named("lcu-game-start");
  const auto collecting = first_index(
      events, [](const json& e) { return e["name"] == "briefing-state" && e["payload"]["state"] == "COLLECTING"; });
  const auto players = named("players-collected");
  const auto rate = named("win-rate");
  const auto ready = named("briefing-ready");
  const auto briefing_audio = named("tts-audio-chunk", ready);
  const auto dragon = first_index(events, [](const json& e) {
    return e["name"] == "game-alert" && e["payload"]["message"].get<std::string>().starts_with("드래곤");
  });
  const auto dragon_audio = named("tts-audio-chunk", std::max(dragon, briefing_audio + 1));
  const auto game_end = named("lcu-game-end");
  const std::vector<std::ptrdiff_t> road = {connected, game_start,     collecting,   players, rate,
                                            ready,     briefing_audio, dragon_audio, game_end};
  for (auto at : road) ASSERT_GE(at, 0) << testing::PrintToString(names(events));
  EXPECT_TRUE(std::is_sorted(road.begin(), road.end())) << testing::PrintToString(names(events));

  EXPECT_EQ(events[static_cast<std::size_t>(game_start)]["payload"]["gameId"], "4242");
  EXPECT_EQ(events[static_cast<std::size_t>(players)]["payload"]["players"].size(), 10u);
  const std::string briefing = events[static_cast<std::size_t>(ready)]["payload"]["text"];
  EXPECT_TRUE(briefing.ends_with("초반 싸움에 힘을 모으세요.")) << briefing;
  EXPECT_EQ(
      text::base64_decode(events[static_cast<std::size_t>(briefing_audio)]["payload"]["base64"].get<std::string>()),
      "RIFF" + briefing);
  const std::string dragon_text = events[static_cast<std::size_t>(dragon)]["payload"]["message"];
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const json& e) {
    return e["name"] == "tts-audio-chunk" &&
           text::base64_decode(e["payload"]["base64"].get<std::string>()) == "RIFF" + dragon_text;
  }));

  // The end stops the game: nothing new is shown, and the game is no longer read.
  for (auto i = static_cast<std::size_t>(game_end); i < events.size(); ++i)
    EXPECT_TRUE(events[i]["name"] == "tts-audio-chunk" || events[i]["name"] == "lcu-game-end")
        << events[i].dump();  // alerts queued before the end may still finish speaking
  EXPECT_LE(live.count("/liveclientdata/allgamedata"), readings_at_end + 1);
  for (const auto& r : backend.requests()) EXPECT_EQ(json::parse(r.body)["gameSessionId"], "4242");

  // A quiet machine takes about 10 s; the bound catches a hang, not a busy machine.
  EXPECT_LT(took, 120s);
}

}  // namespace
