// The page as a user meets it in the real window, under Xvfb with no sound
// card: speech the services send (a WAV as the hosted speech function returns
// it, an MP3 as a backend voice may) plays to its end in the page's queue;
// the settings dialog holds the keyboard, survives a double click on the gear,
// draws its controls, ticks and opened lists dark and shows the item rule it
// adds at the end of the alerts tab. The
// user is signed in to the vendor's backend, which is a fake on 127.0.0.1;
// the page is driven by page_probe.cpp. With $VARNOLOL_SCREENSHOT_DIR set,
// the probe photographs the window there. Run by ctest under Xvfb with a
// session bus of its own (tests/support/with-display).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "functional_support.hpp"
#include "signed_in.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_home.hpp"
#include "text/base64.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using functional::program;
using functional::read_file;
using functional::scratch_dirs;
using test_support::fake_backend;
using test_support::recorded_request;
using test_support::reply;

// `seconds` of a 440 Hz tone: 16-bit mono PCM at 16 kHz in a RIFF/WAVE file.
std::string wav_tone(double seconds) {
  const std::uint32_t rate = 16000;
  const auto samples = static_cast<std::uint32_t>(rate * seconds);
  std::string out;
  const auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const auto u16 = [&out](std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
  };
  out += "RIFF";
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * i / rate))));
  return out;
}

reply segment(const std::string& audio, const char* type) {
  return reply::json(json{{"segments", {{{"contentType", type}, {"audioBase64", text::base64_encode(audio)}}}}}.dump());
}

TEST(page_functional, speech_plays_and_the_settings_dialog_is_dark_and_modal) {
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const auto runtime_dir = test_support::make_temp_dir("varnolol-run-");
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  const auto scratch = test_support::make_temp_dir("varnolol-page-");
  const scratch_dirs cleanup{{home, runtime_dir, scratch}};

  // Signed in to the backend; its speech answers a WAV first, then an MP3.
  fake_backend backend("session-token-page", test_support::fake_http_server::tls::none);
  const std::string wav = wav_tone(0.5);
  const std::string mp3 = read_file(PAGE_TEST_MP3);
  ASSERT_FALSE(mp3.empty());
  std::atomic<int> spoken{0};
  backend.serve(fake_backend::speak, [&](const recorded_request&) {
    return spoken++ % 2 == 0 ? segment(wav, "audio/wav") : segment(mp3, "audio/mpeg");
  });
  backend.serve(fake_backend::briefing, reply::json(R"({"text":"상대 정글이 탑으로 옵니다. 와드를 준비하세요."})"));
  ASSERT_TRUE(functional::sign_in(scratch / "keyring", home, backend.token(), backend.base_url()));
  // The item catalogue, for the alerts tab's item search.
  const test_support::ddragon_fake ddragon(test_support::fake_http_server::tls::none);
  std::ofstream(scratch / "endpoints.json") << json{{"ddragon", ddragon.server().base_url()}}.dump();

  std::map<std::string, std::string> env{{"HOME", home},
                                         {"XDG_RUNTIME_DIR", runtime_dir},
                                         {"GTK_MODULES", PAGE_PROBE_MODULE},
                                         {"VARNOLOL_PROBE_OUT", scratch / "probe.json"},
                                         {"VARNOLOL_ENDPOINTS", scratch / "endpoints.json"}};
  if (const char* shots = std::getenv("VARNOLOL_SCREENSHOT_DIR")) env["VARNOLOL_PROBE_SHOTS"] = shots;
  program varnolol(env, scratch / "stderr.txt");
  ASSERT_TRUE(varnolol.started());
  ASSERT_EQ(varnolol.wait(std::chrono::seconds(150)), 0) << varnolol.errors();
  const json seen = json::parse(read_file(scratch / "probe.json"));

  // Speech: each piece, its own speech, plays to its end, the MP3 after the WAV.
  const auto& chunks = seen["speech"]["chunks"];
  ASSERT_EQ(chunks.size(), 2u) << seen["speech"].dump();
  EXPECT_EQ(chunks[0]["mimeType"], "audio/wav");
  EXPECT_EQ(chunks[1]["mimeType"], "audio/mpeg");
  EXPECT_NE(chunks[0]["speech"], chunks[1]["speech"]);
  const auto& played = seen["speech"]["played"];
  ASSERT_EQ(played.size(), 2u) << seen["speech"].dump();
  std::vector<std::pair<double, double>> spans;  // (playing, ended) per piece, page time in ms
  const double lengths[] = {0.5, 0.6};           // s; the MP3 encoder adds a little at each end
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& p = played[i];
    double playing = -1;
    double ended = -1;
    for (const auto& e : p["events"]) {
      EXPECT_NE(e["type"], "error") << "MediaError " << e["code"] << ": " << seen["speech"].dump();
      if (e["type"] == "playing" && playing < 0) playing = e["at"];
      if (e["type"] == "ended") {
        ended = e["at"];
        // To its end: the clock stands at the duration of the piece.
        EXPECT_NEAR(e["time"].get<double>(), e["duration"].get<double>(), 0.05) << p.dump();
        EXPECT_NEAR(e["duration"].get<double>(), lengths[i], 0.15) << p.dump();
      }
    }
    EXPECT_GE(playing, 0) << p.dump();
    EXPECT_GT(ended, playing) << p.dump();
    spans.emplace_back(playing, ended);
  }
  EXPECT_GE(spans[1].first, spans[0].second) << "the MP3 began before the WAV had ended";

  // The keyboard: focus goes in on opening, Tab goes to the first control,
  // focus goes round both ways with its ring (a real Shift+Tab is key
  // "Unidentified" in WebKitGTK), stays in, Escape closes, focus returns.
  const auto& keys = seen["keyboard"];
  EXPECT_EQ(keys["on_open"], (json{{"open", true}, {"inside", true}})) << keys.dump();
  const auto focus_on = [](const char* label) { return json{{"inside", true}, {"label", label}, {"ring", true}}; };
  EXPECT_EQ(keys["tab_on_open"], focus_on("설정 닫기")) << keys.dump();
  EXPECT_EQ(keys["shift_tab_from_first"], focus_on("저장")) << keys.dump();
  EXPECT_EQ(keys["tab_from_last"], focus_on("설정 닫기")) << keys.dump();
  ASSERT_EQ(keys["steps"].size(), 30u) << keys.dump();
  for (const auto& step : keys["steps"]) {
    EXPECT_EQ(step["inside"], true) << keys.dump();
    EXPECT_NE(step["label"], "dialog") << keys.dump();
  }
  EXPECT_EQ(keys["after_escape"], (json{{"open", false}, {"on_gear", true}})) << keys.dump();

  // A double click on the gear leaves the dialog open: its second click,
  // on the backdrop the first one opened, closes nothing.
  EXPECT_EQ(seen["double_click"], (json{{"open", true}, {"under", "overlay"}})) << seen["double_click"].dump();

  // The controls are dark: their inside is the surface colour, not white.
  const auto& controls = seen["controls"];
  for (const char* control : {"select", "number", "checkbox"}) {
    ASSERT_TRUE(controls[control].is_object()) << control << ": " << controls.dump();
    EXPECT_LT(controls[control]["median"].get<double>(), 60.0) << control << ": " << controls.dump();
  }
  // A ticked box is gold with the dark tick on it.
  ASSERT_TRUE(controls["ticked"].is_object()) << controls.dump();
  EXPECT_GT(controls["ticked"]["median"].get<double>(), 120.0) << controls.dump();
  EXPECT_GT(controls["ticked"]["dark"].get<double>(), 0.1) << controls.dump();

  // The alerts tab: Tab from an open item list goes on to the rule's ✕ and
  // closes the list; the last rule's list opens whole inside the tab's body;
  // at the tab's end, a click on "+ 알림 규칙 추가" and then Enter on it each
  // add one rule, shown whole with the button, which keeps the focus, below.
  const auto& alerts = seen["alerts"];
  EXPECT_EQ(alerts["first_list_open"], true) << alerts.dump();
  EXPECT_EQ(alerts["after_tab"], (json{{"label", "이 규칙 삭제"}, {"ring", true}, {"list_open", false}}))
      << alerts.dump();
  EXPECT_EQ(alerts["last_list"], (json{{"open", true}, {"inside", true}})) << alerts.dump();
  const json one_added_in_view{{"added", 1}, {"rule_shown", true}, {"button_shown", true}, {"focused", true}};
  EXPECT_EQ(alerts["added_by_click"], one_added_in_view) << alerts.dump();
  EXPECT_EQ(alerts["added_by_enter"], one_added_in_view) << alerts.dump();

  // A select's opened list, which GTK draws, is dark like the page; Escape
  // closes the list and keeps the dialog.
  const auto& list = seen["list"];
  ASSERT_EQ(list["open"], true) << list.dump();
  EXPECT_LT(list["median"].get<double>(), 80.0) << list.dump();
  EXPECT_EQ(list["after_escape"], (json{{"list_open", false}, {"dialog_open", true}})) << list.dump();
  EXPECT_EQ(seen["briefing_ready"], true);
}

}  // namespace
