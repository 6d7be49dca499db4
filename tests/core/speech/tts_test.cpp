/*
 * Drives speech::speak against fake servers by its two routes: the user's own key, where the text
 * is cut into chunks with a request for each, and the backend, where one answer carries all the
 * segments. Both fixtures own a world that holds the fakes, hands out settings and keeps the page
 * events. Their speak() runs the call to its end and returns the number of pieces sent or an error
 * text. Checks on the output read w.transcript(), one line per emitted piece with index, total,
 * media type and decoded audio. Replies have to be set up before speak(), because the requests go
 * out during it.
 */
#include "speech/tts.hpp"

#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orchestrator/pipeline_world.hpp"
#include "runtime/task.hpp"

namespace {

using namespace pipeline_test;
using speech::speech_result;
using test_support::fake_backend;
using test_support::fake_speech;
using test_support::recorded_request;
using test_support::reply;
using test_support::run_async;
using lines = std::vector<std::string>;

// A sentence long enough to be a chunk of its own: `mark` repeated, then ".".
std::string sentence(char mark) {
  // 201 characters in all: 200 marks and the period that ends the sentence.
  std::string s(201, mark);
  s.back() = '.';
  return s;
}
std::string sentences(std::string_view marks) {
  std::string out;
  for (char m : marks) {
    // The blank goes between sentences only, so the first chunk starts with its letter and later
    // ones with a blank; chunk_of and audio() both rely on that.
    if (!out.empty()) out += ' ';
    out += sentence(m);
  }
  return out;
}
// The chunk a request carries, by its first letter (chunks keep the blank
// before their sentence).
char chunk_of(const std::string& text) {
  const auto at = text.find_first_not_of(' ');
  // Text that is empty or all blanks yields '?', which keeps text[npos] from being read.
  return at == std::string::npos ? '?' : text[at];
}

// The body's "no" never shows in the expected error text, which is built from the status line
// instead.
reply failing() { return reply::json(R"({"error":"no"})", 500); }

// Hosted speech with the user's own key.
// The speech numbers of the pieces sent so far, in order.
std::vector<std::uint64_t> speech_numbers(const world& w) {
  std::vector<std::uint64_t> out;
  // Payloads are parsed only for audio events, since other events need not carry a speech number.
  for (const auto& e : w.page->events())
    if (e.name == "tts-audio-chunk") out.push_back(nlohmann::json::parse(e.payload)["speech"].get<std::uint64_t>());
  return out;
}

class OwnKeySpeech : public testing::Test {
 protected:
  // Answers each chunk by its letter; a letter without an entry gets its audio.
  void answer(std::map<char, reply> by_chunk) {
    // The handler takes the map over because it runs later, while speak() is under way, when the
    // argument of answer() is gone. Each hit returns a copy of the stored reply, so an entry can
    // serve more than one request.
    w.speech.answer_with([by_chunk = std::move(by_chunk)](const std::string& text, const recorded_request&) {
      auto it = by_chunk.find(chunk_of(text));
      return it == by_chunk.end() ? fake_speech::audio(text) : it->second;
    });
  }
  speech_result speak(std::string text) {
    return run_async(speech::speak("game-1", std::move(text), w.app, w.own_keys(), false));
  }
  // The fake's audio for the chunk that holds `mark`'s sentence.
  std::string audio(char mark) { return "RIFF" + std::string(mark == 'a' ? "" : " ") + sentence(mark); }

  world w;
};

// With chunk b silent, a and c go out as 0/3 and 1/3. The index counts emitted pieces and leaves
// no gap, while the total still counts all three chunks.
TEST_F(OwnKeySpeech, CountsOnlyTheEmittedPiecesAgainstAllChunks) {
  reply silence = fake_speech::audio("");
  // Clearing just the body keeps the reply a successful audio answer, so the chunk is skipped
  // rather than treated as an error.
  silence.body.clear();
  answer({{'b', silence}});
  const auto spoken = speak(sentences("abc"));
  ASSERT_TRUE(spoken);
  EXPECT_EQ(*spoken, 2u) << "the pieces sent";
  EXPECT_EQ(w.transcript(), (lines{"chunk 0/3 audio/wav " + audio('a'), "chunk 1/3 audio/wav " + audio('c')}));
}

// Three chunks and then one give four numbers: the first three are equal and the fourth differs.
// The page can thus tell pieces of a new speech from late ones of the last.
TEST_F(OwnKeySpeech, PiecesOfOneSpeechShareItsNumberAndTheNextSpeechHasAnother) {
  ASSERT_TRUE(speak(sentences("abc")));
  ASSERT_TRUE(speak(sentence('d')));
  const auto numbers = speech_numbers(w);
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], numbers[1]);
  EXPECT_EQ(numbers[1], numbers[2]);
  EXPECT_NE(numbers[2], numbers[3]);
}

// Chunk a is never answered, so the call cannot end by itself. It therefore runs on a second
// thread while this one watches the server, and b and c can be seen finished but held back.
TEST_F(OwnKeySpeech, RequestsEveryChunkAtOnceAndHoldsLaterOnesForTheFirst) {
  reply never = reply::stay_silent();
  answer({{'a', never}});
  auto speaking = runtime::spawn(w.tasks.get_executor(),
                                 speech::speak("g", sentences("abc"), w.app, w.own_keys(), false));
  std::thread runner([&] { w.tasks.run(); });
  // All three are asked for before the first is answered; the other two are
  // answered, yet nothing passes the first.
  EXPECT_TRUE(w.speech.server().wait_requests(3));
  // One request pending means b and c have been answered, so the empty transcript that follows
  // shows holding back and not mere slowness.
  EXPECT_TRUE(w.speech.server().wait_pending(1));
  EXPECT_TRUE(w.transcript().empty());
  // Aborting the call abandons the request still out.
  speaking.abort();
  // Must come after the abort: with chunk a still awaited, run() would have work left and the join
  // would block.
  runner.join();
  EXPECT_TRUE(w.speech.server().wait_pending(0));
  EXPECT_TRUE(w.transcript().empty());
}

TEST_F(OwnKeySpeech, EmitsInChunkOrderWhateverOrderTheyFinishIn) {
  // The first is answered last, the last first.
  w.speech.answer_with([](const std::string& text, const recorded_request&) {
    reply r = fake_speech::audio(text);
    // Delays of 150, 80 and 0 ms make the answers arrive as c, b, a, the reverse of the expected
    // output.
    r.delay = chunk_of(text) == 'a' ? 150ms : chunk_of(text) == 'b' ? 80ms : 0ms;
    return r;
  });
  ASSERT_TRUE(speak(sentences("abc")));
  EXPECT_EQ(w.transcript(), (lines{"chunk 0/3 audio/wav " + audio('a'), "chunk 1/3 audio/wav " + audio('b'),
                                   "chunk 2/3 audio/wav " + audio('c')}));
}

// Chunk c fails after 100 ms, when d is long finished and e is still silent. Pieces a and b have
// gone out, d is dropped because it stands behind the failure, and waiting for e would keep the
// call from ever returning.
TEST_F(OwnKeySpeech, TheFirstErrorInChunkOrderEndsTheCallAndAbandonsTheRest) {
  reply late_failure = failing();
  late_failure.delay = 100ms;  // the fourth chunk is done well before
  answer({{'c', late_failure}, {'e', reply::stay_silent()}});
  const auto got = speak(sentences("abcde"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "네트워크 오류: 서버 응답 500 Internal Server Error");
  EXPECT_EQ(w.transcript(), (lines{"chunk 0/5 audio/wav " + audio('a'), "chunk 1/5 audio/wav " + audio('b')}));
  EXPECT_TRUE(w.speech.server().wait_pending(0));  // the fifth is no longer waited for
}

// The provider setting has no say on this route: even with "elevenlabs" chosen, the request goes
// to the hosted function with the humelo voice and emotion, and the backend sees nothing.
TEST_F(OwnKeySpeech, AlwaysUsesTheHostedFunctionWithItsVoice) {
  auto s = w.own_keys();
  s.ttsProvider = "elevenlabs";
  s.humeloVoice = "민지";
  s.humeloEmotion = "기쁨";
  s.ttsSpeed = 1.1f;
  s.ttsPitch = -2;
  ASSERT_TRUE(run_async(speech::speak("g", "안녕.", w.app, s, false)));
  const auto reqs = w.speech.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The keys are in ascending order at both levels. The speed is a float widened to double, so
  // 1.1f is written as 1.100000023841858 and not as 1.1.
  EXPECT_EQ(reqs[0].body, R"({"emotion":"기쁨","settings":{"pitch":-2,"speed":1.100000023841858,"volume":1.0},)"
                          R"("text":"안녕.","voiceName":"민지"})");
  EXPECT_TRUE(w.backend.requests().empty());
}

// A missing key does not stop the call early. The request still goes out with nothing after
// "Bearer ", and the server's 401 becomes the error.
TEST_F(OwnKeySpeech, WithoutAStoredKeyTheRefusalIsTheError) {
  (void)w.credentials->remove("humelo_key");
  const auto got = speak("안녕.");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "네트워크 오류: 서버 응답 401 Unauthorized");
  ASSERT_EQ(w.speech.requests().size(), 1u);
  EXPECT_EQ(w.speech.requests()[0].header("Authorization"), "Bearer ");
}

// Speech through the vendor's backend.
class BackendSpeech : public testing::Test {
 protected:
  // The backend route needs a session; without one speak() ends with the login error before
  // sending a request.
  BackendSpeech() { w.sign_in(); }
  speech_result speak(settings::Settings s, std::string text = "안녕하세요.") {
    return run_async(speech::speak("game-7", std::move(text), w.app, std::move(s), true));
  }
  world w;
};

// The middle segment is empty and is not sent, yet the last keeps index 2 of 3. Here the index is
// the position in the answer, unlike the own-key route, which closes such gaps.
TEST_F(BackendSpeech, EmitsSegmentsAtTheirPositionsWithTheAnswersMediaType) {
  w.backend.serve(fake_backend::speak, reply::json(R"({"segments":[)"
                                                   R"({"contentType":"audio/mpeg","audioBase64":"QQ=="},)"
                                                   R"({"contentType":"audio/mpeg","audioBase64":""},)"
                                                   R"({"contentType":"audio/mpeg","audioBase64":"Qg=="}]})"));
  const auto spoken = speak(w.through_backend());
  ASSERT_TRUE(spoken);
  EXPECT_EQ(*spoken, 2u) << "the pieces sent";
  EXPECT_EQ(w.transcript(), (lines{"chunk 0/3 audio/mpeg A", "chunk 2/3 audio/mpeg B"}));
  const auto body = nlohmann::json::parse(w.backend.requests(fake_backend::speak).at(0).body);
  EXPECT_EQ(body["text"], "안녕하세요.");
  EXPECT_EQ(body["gameSessionId"], "game-7");
  EXPECT_EQ(body["isTest"], true);
}

TEST_F(BackendSpeech, PiecesOfOneSpeechShareItsNumberAndTheNextSpeechHasAnother) {
  w.backend.serve(fake_backend::speak, reply::json(R"({"segments":[)"
                                                   R"({"contentType":"audio/mpeg","audioBase64":"QQ=="},)"
                                                   R"({"contentType":"audio/mpeg","audioBase64":"Qg=="}]})"));
  ASSERT_TRUE(speak(w.through_backend()));
  ASSERT_TRUE(speak(w.through_backend()));
  const auto numbers = speech_numbers(w);
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], numbers[1]);
  EXPECT_EQ(numbers[2], numbers[3]);
  EXPECT_NE(numbers[0], numbers[2]);
}

struct voice_row {
  const char* name;
  std::string provider;
  std::string voice;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const voice_row& row, std::ostream* os) { *os << row.name; }

class BackendVoice : public BackendSpeech, public testing::WithParamInterface<voice_row> {};

// Only the exact text "elevenlabs" selects elevenlabsVoiceId. "ElevenLabs" falls to the humelo
// voice, although the provider text itself is forwarded unchanged.
TEST_P(BackendVoice, FollowsTheProviderExactly) {
  auto s = w.through_backend();
  s.ttsProvider = GetParam().provider;
  s.elevenlabsVoiceId = "eleven-voice";
  s.humeloVoice = "핑크캣";
  ASSERT_TRUE(speak(s));
  const auto body = nlohmann::json::parse(w.backend.requests(fake_backend::speak).at(0).body);
  EXPECT_EQ(body["voice"], GetParam().voice);
  EXPECT_EQ(body["provider"], GetParam().provider);
}

INSTANTIATE_TEST_SUITE_P(Providers, BackendVoice,
                         testing::Values(voice_row{"ElevenLabs", "elevenlabs", "eleven-voice"},
                                         voice_row{"Humelo", "humelo", "핑크캣"},
                                         voice_row{"ElevenLabsInOtherCase", "ElevenLabs", "핑크캣"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A refusal with a message passes that message on as it is, while a failed connection gets the
// network error prefix.
TEST_F(BackendSpeech, FailuresAreTextsAndEmitNothing) {
  w.backend.script(fake_backend::speak, {reply::json(R"({"message":"잔액이 부족합니다"})", 402)});
  auto got = speak(w.through_backend());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "잔액이 부족합니다");

  auto unreachable = w.through_backend();
  unreachable.backendBaseUrl = "https://127.0.0.1:1";
  got = speak(unreachable);
  ASSERT_FALSE(got);
  // rfind with position 0 matches only at the start. The rest of the text depends on the
  // platform's connection error, so it is left open.
  EXPECT_EQ(got.error().rfind("네트워크 오류: ", 0), 0u) << got.error();
  EXPECT_TRUE(w.transcript().empty());
}

// Uses a plain world because the BackendSpeech fixture signs in while it is built.
TEST(BackendSpeechWithoutSession, AsksForTheLoginAndSendsNothing) {
  world w;
  const auto got = run_async(speech::speak("g", "안녕.", w.app, w.through_backend(), false));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "로그인이 필요합니다");
  EXPECT_TRUE(w.backend.requests().empty());
  EXPECT_TRUE(w.transcript().empty());
}

TEST(TtsAudioChunk, IsWrittenWithSortedKeys) {
  // The initializer gives total (3) before speech (41), whereas the written keys are sorted and
  // put speech first.
  const speech::TtsAudioChunk chunk{"QQ==", 2, "audio/wav", 3, 41};
  EXPECT_EQ(chunk.serialize(), R"({"base64":"QQ==","index":2,"mimeType":"audio/wav","speech":41,"total":3})");
}

}  // namespace
