/*
 * Drives TtsClient over HTTP against a fake speech server and checks both the requests that arrive
 * and the audio or error that comes back. The fixture points the endpoints at the fake. A test
 * scripts the fake's answers first, then runs the client's coroutine to its end through run_async,
 * and last reads the recorded requests. The first tests send a single chunk; the later ones send
 * whole texts, which are split into chunks requested at the same time and put together in text
 * order.
 */
#include "byok/tts.hpp"

#include <chrono>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"
#include "support/fake_speech.hpp"
#include "support/test_certs.hpp"
#include "text/text.hpp"

namespace {

using namespace std::chrono_literals;
using byok::tts::TtsClient;
using runtime::awaitable;
using test_support::fake_speech;
using test_support::reply;
using test_support::run_async;

class HostedSpeech : public testing::Test {
 protected:
  // The body runs after all members are constructed, so fake_ already has its URL here although it
  // is declared last.
  HostedSpeech() { endpoints_.speech = fake_.base_url(); }

  TtsClient client(std::string key = "humelo-test-key") { return TtsClient(std::move(key), http_, endpoints_); }

  util::expected<std::string, backend::ServiceError> chunk(const TtsClient& c, std::string text = "안녕.") {
    return run_async(c.synthesize_chunk(std::move(text), "민지", "기쁨", 1.0f, 0, 1.0f));
  }
  // Takes the provider interface, so whole texts go through the virtual-base view of the client
  // while chunk() uses the concrete class.
  util::expected<backend::TtsAudio, backend::ServiceError> whole(const backend::TtsProvider& p, std::string text) {
    return run_async(p.synthesize(std::move(text), "민지", "기쁨", 1.0f, 0, 1.0f, "humelo"));
  }

  // Declared before http_, which is created on its executor; members are destroyed in reverse
  // order, so the executor's owner outlives the HTTP client.
  test_support::io_thread io_;
  http::client http_ = *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem));
  config::endpoints endpoints_;
  fake_speech fake_;
};

TEST_F(HostedSpeech, SendsOneChunkExactly) {
  auto c = client();
  auto got = run_async(c.synthesize_chunk(" 다음 문장.", "민지", "기쁨", 1.1f, -2, 1.0f));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, fake_speech::audio_for(" 다음 문장."));
  (void)run_async(c.synthesize_chunk("", "", "", std::numeric_limits<float>::quiet_NaN(), 0,
                                     -std::numeric_limits<float>::infinity()));

  auto reqs = fake_.requests();
  // An assertion that stops the test, because the lines below index both requests.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/functions/v1/tts-synthesize-v1");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer humelo-test-key");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // Compared as a whole string, so key order and number format count too. The float 1.1f shows as
  // 1.100000023841858 because it is widened to double, and the blank before the sentence is kept.
  EXPECT_EQ(reqs[0].body, R"({"emotion":"기쁨","settings":{"pitch":-2,"speed":1.100000023841858,"volume":1.0},)"
                          R"("text":" 다음 문장.","voiceName":"민지"})");
  // JSON has no form for NaN or infinity, so both go out as null, while empty strings stay in the
  // body as empty fields.
  EXPECT_EQ(reqs[1].body,
            R"({"emotion":"","settings":{"pitch":0,"speed":null,"volume":null},"text":"","voiceName":""})");
}

struct status_row {
  const char* name;
  reply answer;
  util::expected<std::string, std::string> expected;  // audio, or the error as shown
};
// Prints the name alone; a body can hold NUL and other unprintable bytes.
void PrintTo(const status_row& row, std::ostream* os) { *os << row.name; }

// Uses WithParamInterface because HostedSpeech already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class HostedSpeechAnswer : public HostedSpeech, public testing::WithParamInterface<status_row> {};

// Only a 2xx answer is audio; every failure is a network error.
TEST_P(HostedSpeechAnswer, IsAudioOnlyFor2xx) {
  // Gives the same answer to every request, so a retry would not fail differently but would show
  // up in the request count below.
  fake_.answer_with([&](const std::string&, const test_support::recorded_request&) { return GetParam().answer; });
  auto got = chunk(client());
  const auto& want = GetParam().expected;
  if (want) {
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, *want);
  } else {
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is_network());
    EXPECT_EQ(got.error().text(), want.error());
  }
  EXPECT_EQ(fake_.requests().size(), 1u) << "no redirect followed, nothing retried";
}

// The reason phrase is set by hand because the expected error texts quote it after the code, as in
// "401 Unauthorized".
reply status(int code, std::string reason, std::string body = "") {
  reply r = reply::text(std::move(body), code);
  r.reason = std::move(reason);
  return r;
}
// Wraps the text as the error side; a bare string in the row would become the expected audio
// instead.
util::expected<std::string, std::string> shown(std::string text) { return util::unexpected(std::move(text)); }

// The explicit length 6 keeps the NUL and the byte after it in the audio. The error rows show that
// only code and reason reach the message, not the body, and 299 shows that the whole 2xx range is
// accepted, not just familiar codes.
INSTANTIATE_TEST_SUITE_P(
    Answers, HostedSpeechAnswer,
    testing::Values(status_row{"OkWithAudio", status(200, "OK", std::string("RIFF\0\x01", 6)),
                               std::string("RIFF\0\x01", 6)},
                    status_row{"OkWithEmptyBody", status(200, "OK"), std::string()},
                    status_row{"NoContent", status(204, "No Content"), std::string()},
                    status_row{"Unauthorized", status(401, "Unauthorized", R"({"error":"bad key"})"),
                               shown("네트워크 오류: 서버 응답 401 Unauthorized")},
                    status_row{"ServerError", status(500, "Internal Server Error", "<html>"),
                               shown("네트워크 오류: 서버 응답 500 Internal Server Error")},
                    // A redirect page must never be played as audio.
                    status_row{"RedirectIsNotAudio",
                               [] {
                                 // Built in a lambda called on the spot, since status() takes no
                                 // headers.
                                 reply r = status(302, "Found", "<a href=/elsewhere>moved</a>");
                                 r.headers.emplace_back("Location", "/elsewhere");
                                 return r;
                               }(),
                               shown("네트워크 오류: 서버 응답 302 Found")},
                    status_row{"UnknownStatus", status(299, "Whatever", "RIFF"), std::string("RIFF")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HostedSpeech, ACutOffBodyIsANetworkError) {
  fake_.answer_with([](const std::string&, const test_support::recorded_request&) {
    reply r = fake_speech::audio(std::string(8000, 'w'));
    r.how = reply::kind::close_mid_body;
    return r;
  });
  auto got = chunk(client());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_network());
  // Only the prefix is fixed here; the rest describes the transport failure and not a server
  // status.
  EXPECT_TRUE(got.error().text().starts_with("네트워크 오류: ")) << got.error().text();
}

TEST_F(HostedSpeech, AKeyThatCannotBeAHeaderFailsBeforeSending) {
  // The line break in the key would end the Authorization line and begin another header.
  auto got = chunk(client("humelo-secret\r\nX-Injected: 1"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_network());
  // The message must not repeat the key it refused.
  EXPECT_EQ(got.error().text().find("humelo-secret"), std::string::npos) << got.error().text();
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(HostedSpeech, TheEmptyKeyGoesOutAsABareBearer) {
  auto got = chunk(client(""));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "네트워크 오류: 서버 응답 401 Unauthorized");
  auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // A missing header becomes "?" and fails the comparison. Trimming allows for a blank left after
  // the scheme when the key is empty.
  EXPECT_EQ(text::trim(reqs[0].header("Authorization").value_or("?")), "Bearer");
}

// ---- whole texts -------------------------------------------------------------

// Three sentences of 200 characters: three chunks of one sentence each.
std::vector<std::string> three_chunks() {
  std::vector<std::string> out;
  for (const char* letter : {"가", "나", "다"}) {
    std::string s = out.empty() ? "" : " ";
    // Counts characters, not bytes: i takes s.size() once, at the start, although each letter adds
    // three bytes. The first chunk gets 199 letters and a full stop; the later ones get a blank,
    // 198 letters and a full stop, so each has 200 characters.
    for (int i = static_cast<int>(s.size()); i < 199; ++i) s += letter;
    out.push_back(s + ".");
  }
  return out;
}

// Adds no separator, because each later chunk already starts with its blank; the client must split
// the result back into exactly these strings.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// Whether the chunks ran at once is judged from when the fake saw them: the
// last chunk arrived while the first one's answer was still held back.
TEST_F(HostedSpeech, ChunksRunAtOnceAndKeepTheirOrderWhenTheLastFinishesFirst) {
  const auto chunks = three_chunks();
  const auto first_held = 3s;
  // Guards arrived, which the fake's handler writes and the test body reads.
  std::mutex m;
  std::vector<std::chrono::steady_clock::time_point> arrived(3);
  fake_.answer_with([&](const std::string& text, const test_support::recorded_request&) {
    const std::size_t i = text == chunks[0] ? 0 : text == chunks[1] ? 1 : 2;
    {
      std::lock_guard lock(m);
      arrived[i] = std::chrono::steady_clock::now();
    }
    reply r = fake_speech::audio(text);
    // Delays of 3 s, 1.5 s and none make the answers finish in the reverse of text order, so
    // segments collected by completion would come out wrong.
    r.delay = i == 0 ? first_held : i == 1 ? first_held / 2 : 0ms;
    return r;
  });
  auto c = client();
  auto got = whole(c, joined(chunks));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->mime, "audio/wav");
  EXPECT_EQ(got->segments,
            (std::vector<std::string>{fake_speech::audio_for(chunks[0]), fake_speech::audio_for(chunks[1]),
                                      fake_speech::audio_for(chunks[2])}));
  std::lock_guard lock(m);
  // Sent one by one, the last chunk could arrive no sooner than 3 s after the first, so a smaller
  // gap proves overlap.
  EXPECT_LT(arrived[2] - arrived[0], first_held) << "one after another, the last would come after the first's answer";
  EXPECT_LT(arrived[1] - arrived[0], first_held);
  EXPECT_EQ(fake_.requests().size(), 3u);
}

TEST_F(HostedSpeech, TheFirstFailureInChunkOrderWinsAndNoAudioIsReturned) {
  const auto chunks = three_chunks();
  fake_.answer_with([&](const std::string& text, const test_support::recorded_request&) {
    if (text == chunks[0]) {
      reply r = fake_speech::audio(text);
      // The good answer comes last, at 300 ms, after the 401 at once and the 500 at 150 ms.
      // Neither the earliest nor the latest answer is thus the expected result.
      r.delay = 300ms;
      return r;
    }
    // The second chunk fails late, the third at once: the second's error counts.
    reply r = status(text == chunks[1] ? 500 : 401, text == chunks[1] ? "Internal Server Error" : "Unauthorized");
    r.delay = text == chunks[1] ? 150ms : 0ms;
    return r;
  });
  auto c = client();
  auto got = whole(c, joined(chunks));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "네트워크 오류: 서버 응답 500 Internal Server Error");
  EXPECT_EQ(fake_.requests().size(), 3u) << "a failure does not stop the other chunks";
}

TEST_F(HostedSpeech, AnEmptyTextIsOneRequestWithAnEmptyText) {
  auto c = client();
  auto got = whole(c, "");
  ASSERT_TRUE(got) << got.error().text();
  // An empty text still counts as one chunk and yields one segment, not an empty list.
  EXPECT_EQ(got->segments, std::vector<std::string>{fake_speech::audio_for("")});
  auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find(R"("text":"")"), std::string::npos) << reqs[0].body;
}

TEST_F(HostedSpeech, AbortingTheCallerEndsEveryChunkRequest) {
  fake_.answer_with([](const std::string&, const test_support::recorded_request&) { return reply::stay_silent(); });
  auto c = client();
  // The lambda is a named local because its coroutine uses the captures by reference; the closure
  // has to live until run_async returns.
  auto scenario = [&]() -> awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto task = runtime::spawn(ex, c.synthesize(joined(three_chunks()), "v", "e", 1.0f, 0, 1.0f, "p"));
    while (fake_.requests().size() < 3) co_await runtime::sleep_for(2ms);
    // The clock starts once all three requests have reached the fake, so it measures only how long
    // the abort takes. As the fake never answers, nothing else could end them.
    const auto start = std::chrono::steady_clock::now();
    task.abort();
    auto ended = co_await task.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(!ended && ended.error() == runtime::task_error::aborted);
  };
  run_async(scenario());
}

}  // namespace
