/*
 * Checks that preview_tts speaks one fixed sentence, either through the hosted speech function
 * with the user's own key or through the backend, as the mode in the settings decides. Each test
 * sets the mode and the login or key first, then sends the command through the page. Audio arrives
 * as tts-audio-chunk events before the answer, and the recorded timeline proves that order.
 * Refused previews are expected to send no event at all.
 */
#include "commands/speech_preview.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_calls.hpp"
#include "speech_services.hpp"
#include "support/async.hpp"
#include "text/base64.hpp"
#include "uuid_check.hpp"

namespace {

using nlohmann::json;
using test_support::fake_backend;
using test_support::fake_speech;
using test_support::reply;

// A std::string, so that the expected request body can be built by concatenation.
const std::string sentence(commands::preview_sentence);

// A complete set of valid arguments; tests change or remove one to see it refused. The speed is
// the integer 1 on purpose: it is accepted and leaves as 1.0.
json voice_args() {
  return {{"provider", "elevenlabs"},
          {"voice", "핑크캣"},
          {"emotion", "happy"},
          {"speed", 1},
          {"pitch", -2},
          {"volume", 0.5}};
}

class Preview : public testing::Test {
 protected:
  // Waits until the settings are replaced, so the next command sees the new mode.
  void use_mode(std::string mode) {
    test_support::run_async(page_.settings->replace(services_.settings_for(std::move(mode))));
  }

  // Builds the timeline line of one event. The JSON library sorts object keys by name, so the
  // order written here does not matter, but the names and number types have to match the payload
  // exactly.
  std::string chunk(std::string_view audio, int index, std::string_view mime, int total, std::uint64_t speech) const {
    return "event tts-audio-chunk " + json{{"base64", text::base64_encode(audio)},
                                           {"index", index},
                                           {"mimeType", mime},
                                           {"total", total},
                                           {"speech", speech}}
                                          .dump();
  }

  // The speech number of the page's `n`th event (a piece of audio).
  std::uint64_t speech_of(std::size_t n) const {
    // at() throws when the timeline is shorter than expected, which fails the test instead of
    // reading past the end.
    const auto line = page_.page->timeline().at(n);
    // The payload starts at the first brace, since the event's name contains none.
    return json::parse(line.substr(line.find('{')))["speech"].get<std::uint64_t>();
  }

  test_support::speech_services services_;
  test_support::page_calls page_;
};

// One request, one piece of audio and then the answer, with the backend left out.
TEST_F(Preview, OwnKeySpeaksTheSentenceOnceAndAnswersAfterItsAudio) {
  use_mode("direct_key");
  services_.store_key("humelo_key", "humelo-test-key");

  auto a = page_.call("preview_tts", voice_args());
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "null");

  // The provider is the backend's affair: the hosted function speaks with the voice given.
  auto reqs = services_.speech.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The provider is missing from this body, while voice becomes voiceName and the three numbers
  // move under settings.
  EXPECT_EQ(reqs[0].body, R"({"emotion":"happy","settings":{"pitch":-2,"speed":1.0,"volume":0.5},"text":")" + sentence +
                              R"(","voiceName":"핑크캣"})");
  // The speech number is taken from the event itself, so its value is left open; the rest of the
  // event and its place before the answer are fixed.
  EXPECT_EQ(page_.page->timeline(),
            (std::vector<std::string>{chunk(fake_speech::audio_for(sentence), 0, "audio/wav", 1, speech_of(0)),
                                      "answer 1"}));
  EXPECT_TRUE(services_.backend.requests().empty());
}

// The empty middle segment sends no event, yet it keeps its place: the others carry index 0 and 2
// and a total of 3, not 0 and 1 of 2.
TEST_F(Preview, BackendSegmentsAreNumberedByTheirPlaceAndEmptyOnesSkipped) {
  use_mode("server");
  services_.log_in();
  services_.backend.serve(fake_backend::speak, reply::json(R"({"segments":[
      {"audioBase64":"UklGRmE=","contentType":"audio/mpeg"},
      {"audioBase64":"","contentType":"audio/mpeg"},
      {"audioBase64":"UklGRmI=","contentType":"audio/mpeg"}]})"));

  auto a = page_.call("preview_tts", voice_args());
  ASSERT_TRUE(a.ok) << a.value;
  // Both pieces belong to one speech; the next preview is a speech of its own.
  const auto speech = speech_of(0);
  EXPECT_EQ(page_.page->timeline(),
            (std::vector<std::string>{chunk("RIFFa", 0, "audio/mpeg", 3, speech),
                                      chunk("RIFFb", 2, "audio/mpeg", 3, speech), "answer 1"}));
  ASSERT_TRUE(page_.call("preview_tts", voice_args()).ok);
  // The first preview filled timeline places 0 to 2 with two pieces and an answer, so place 3 is
  // the first piece of the second preview.
  EXPECT_NE(speech_of(3), speech);
  EXPECT_TRUE(services_.speech.requests().empty());
}

// The two requests differ only in their session id, which must be a fresh version 4 UUID each
// time.
TEST_F(Preview, BackendRequestIsATestUnderANewSessionEachTime) {
  use_mode("server");
  services_.log_in();
  ASSERT_TRUE(page_.call("preview_tts", voice_args()).ok);
  ASSERT_TRUE(page_.call("preview_tts", voice_args()).ok);

  auto reqs = services_.backend.requests(fake_backend::speak);
  ASSERT_EQ(reqs.size(), 2u);
  std::vector<std::string> sessions;
  for (const auto& r : reqs) {
    auto body = json::parse(r.body);
    sessions.push_back(body.at("gameSessionId"));
    // The id is random, so it is kept aside and removed before the rest is compared as a whole.
    body.erase("gameSessionId");
    EXPECT_EQ(body, (json{{"text", sentence},
                          {"provider", "elevenlabs"},
                          {"voice", "핑크캣"},
                          {"emotion", "happy"},
                          {"speed", 1.0},
                          {"pitch", -2},
                          {"volume", 0.5},
                          {"isTest", true}}));
  }
  for (const auto& s : sessions) EXPECT_TRUE(test_support::is_uuid_v4(s)) << s;
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_TRUE(page_.page->events().empty()) << "the standing answer has no segments";
}

// One way a preview is refused: the state set up beforehand, the answers of the two services and
// the error text the page gets. An empty optional leaves the fake's standing answer in place.
struct refusal {
  const char* name;
  const char* mode;
  bool logged_in;
  bool has_key;
  std::optional<reply> backend_answer;
  std::optional<reply> speech_answer;
  const char* text;
};
void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

// Adds the row as a parameter to the existing fixture, so its helpers stay usable here.
class PreviewRefusal : public Preview, public testing::WithParamInterface<refusal> {};

TEST_P(PreviewRefusal, RejectsWithTheTextAndSendsNoEvent) {
  const auto& c = GetParam();
  use_mode(c.mode);
  if (c.logged_in) services_.log_in();
  if (c.has_key) services_.store_key("humelo_key", "humelo-test-key");
  if (c.backend_answer) services_.backend.serve(fake_backend::speak, *c.backend_answer);
  // The reply is copied into the handler, so the handler does not depend on the row.
  if (c.speech_answer) services_.speech.answer_with([r = *c.speech_answer](auto&, auto&) { return r; });

  // Uses send instead of call because the id is needed again to count the answers.
  const auto id = page_.send("preview_tts", voice_args());
  auto a = page_.page->wait_answer(id);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->value, c.text);
  // The whole timeline is a single answer, so no audio went out before the refusal.
  EXPECT_EQ(page_.page->timeline(), std::vector<std::string>{"answer 1"});
  EXPECT_EQ(page_.answers_to(id), 1u);
}

// Only the exact text direct_key selects the own key; "Direct_key" and " direct_key" go to the
// backend and ask for a login although a key is stored. Nor does one path stand in for the other:
// a missing key is refused even when the user is logged in.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewRefusal,
    testing::Values(
        refusal{"own_key_missing", "direct_key", true, false, {}, {}, "Humelo API 키가 없습니다."},
        refusal{"mode_in_other_letter_case_is_the_backend", "Direct_key", false, true, {}, {}, "로그인이 필요합니다"},
        refusal{"mode_with_a_blank_is_the_backend", " direct_key", false, true, {}, {}, "로그인이 필요합니다"},
        refusal{"backend_logged_out", "server", false, true, {}, {}, "로그인이 필요합니다"},
        refusal{"backend_message",
                "server",
                true,
                false,
                reply::json(R"({"message":"크레딧이 부족합니다"})", 402),
                {},
                "크레딧이 부족합니다"},
        refusal{"backend_error_without_message",
                "server",
                true,
                false,
                reply::json("<html>", 500),
                {},
                "서버 응답 500 Internal Server Error"},
        refusal{"hosted_function_fails",
                "direct_key",
                false,
                true,
                {},
                reply::json("{}", 500),
                "네트워크 오류: 서버 응답 500 Internal Server Error"}),
    [](const auto& row) { return std::string(row.param.name); });

// Mode and key are valid, so the refusals can only come from the arguments. The pitch must be a
// whole number, and 1.5 is not rounded.
TEST_F(Preview, ArgumentsOfTheWrongKindAreRefusedBeforeAnythingIsAsked) {
  use_mode("direct_key");
  services_.store_key("humelo_key", "humelo-test-key");
  auto args = voice_args();
  args["pitch"] = 1.5;
  auto a = page_.call("preview_tts", args);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value,
            "invalid args `pitch` for command `preview_tts`: invalid type: floating point `1.5`, expected i32");
  // Starts again from valid arguments, so that the missing volume is the only thing wrong.
  args = voice_args();
  args.erase("volume");
  a = page_.call("preview_tts", args);
  EXPECT_EQ(a.value, "command preview_tts missing required key volume");
  EXPECT_TRUE(services_.speech.requests().empty());
  EXPECT_TRUE(page_.page->events().empty());
}

}  // namespace
