// The page checks its payload types against event_payloads.json; this test
// checks that file against the native writers: each sample must be exactly
// what the writer makes of the sample's own values.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/update.hpp"
#include "json_value/json_value.hpp"
#include "app/events.hpp"
#include "speech/tts.hpp"
#include "stats/records.hpp"

namespace {

using nlohmann::json;

// Parsed once, on the first call, and kept for the whole run, so the references the tests take
// into it stay valid. If the file cannot be read the text stays empty and json::parse throws; the
// static is then not set, and the next call tries again.
const json& samples() {
  static const json all = [] {
    std::ifstream in(VARNOLOL_EVENT_PAYLOADS);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }();
  return all;
}

TEST(EventPayloads, GameStartAsWritten) {
  const json& sample = samples().at("lcu-game-start");
  // Both sides are compared as parsed JSON, so spacing and key order do not count, while an extra,
  // absent or renamed key does.
  EXPECT_EQ(json::parse(lib::LcuGameStart{sample.at("gameId").get<std::string>()}.serialize()), sample);
}

TEST(EventPayloads, WinRateAsWritten) {
  const json& sample = samples().at("win-rate");
  // The sample is read into the struct first and then written again, so this also fails when the
  // reader rejects the sample.
  const auto rate = json_value::read_text<stats::WinRate>(sample.dump());
  ASSERT_TRUE(rate) << rate.error();
  EXPECT_EQ(json::parse(rate->serialize()), sample);
}

// A key the writer does not know is dropped on reading, one the sample lacks
// is added on writing: either way the two differ.
TEST(EventPayloads, PlayersAsWritten) {
  const json& sample = samples().at("players-collected");
  std::vector<stats::PlayerStats> players;
  for (const json& p : sample.at("players")) {
    auto player = stats::PlayerStats::read_value(p);
    ASSERT_TRUE(player) << player.error();
    players.push_back(std::move(*player));
  }
  // The inner pair starts with a string, so nlohmann makes this an object, {"players": ...}, and
  // not an array of arrays.
  const json written = {{"players", stats::players_to_json(players)}};
  EXPECT_EQ(written, sample);
}

TEST(EventPayloads, SpeechPieceAsWritten) {
  const json& sample = samples().at("tts-audio-chunk");
  const speech::TtsAudioChunk chunk{.base64 = sample.at("base64").get<std::string>(),
                                               .index = sample.at("index").get<std::size_t>(),
                                               .mimeType = sample.at("mimeType").get<std::string>(),
                                               .total = sample.at("total").get<std::size_t>(),
                                               .speech = sample.at("speech").get<std::uint64_t>()};
  EXPECT_EQ(json::parse(chunk.serialize()), sample);
}

TEST(EventPayloads, UpdateAsWritten) {
  const json& sample = samples().at("update-available");
  // A null becomes nullopt, and the writer has to turn it back into null: {"sha256":null} and an
  // object without sha256 are not equal. The key must be in the sample even when it has no value,
  // since at() throws on an absent one.
  const auto text = [&](const char* key) {
    const json& v = sample.at(key);
    return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
  };
  const commands::UpdateInfo update{.latest = sample.at("latest").get<std::string>(),
                                    .downloadUrl = sample.at("downloadUrl").get<std::string>(),
                                    .sha256 = text("sha256"),
                                    .releaseNotes = text("releaseNotes"),
                                    .forceUpdate = sample.at("forceUpdate").get<bool>()};
  EXPECT_EQ(json::parse(update.serialize()), sample);
}

struct TextEvent {
  const char* event;
  const char* key;
};

class TextPayloads : public testing::TestWithParam<TextEvent> {};

TEST_P(TextPayloads, AsWritten) {
  const json& sample = samples().at(GetParam().event);
  const std::string text = sample.at(GetParam().key).get<std::string>();
  // The payload is built from this one key, so a sample that gains a second field fails here until
  // its event gets a writer of its own.
  EXPECT_EQ(json::parse(lib::text_payload(GetParam().key, text)), sample);
}

INSTANTIATE_TEST_SUITE_P(EventPayloads, TextPayloads,
                         testing::Values(TextEvent{"briefing-state", "state"}, TextEvent{"briefing-ready", "text"},
                                         TextEvent{"game-alert", "message"}, TextEvent{"log-message", "message"},
                                         TextEvent{"error-occurred", "message"}),
                         [](const testing::TestParamInfo<TextEvent>& row) {
                           // GoogleTest takes no hyphen in a test name, so "briefing-state" runs
                           // as "briefingstate". Two events that differ only in hyphens would get
                           // the same name, which it refuses.
                           std::string name = row.param.event;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
