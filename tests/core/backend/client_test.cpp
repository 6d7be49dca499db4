/*
 * Runs the backend client against an in-process fake server and checks both the bytes it sends and
 * how it turns answers and failures into results. The Backend fixture installs a session store,
 * starts the fake and hands out clients; a test queues a reply, runs one coroutine to its end with
 * run_async, then looks at the result and at the requests the fake recorded. The three calls fail
 * in different ways: fetch_players falls back to placeholders, analyze returns an
 * analysis_failure, and synthesize returns a ServiceError. Parameterised rows carry the
 * variations, and later sections cover lost connections, aborted callers and tokens that cannot be
 * sent.
 */
#include "backend/client.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/session.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "stats/score.hpp"
#include "support/async.hpp"
#include "support/fake_backend.hpp"
#include "support/proxy_env.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
using backend::ServiceError;
using backend::TtsAudio;
using backend::client::BackendClient;
using nlohmann::json;
using runtime::awaitable;
using test_support::fake_backend;
using test_support::fake_http_server;
using test_support::reply;
using test_support::run_async;

// The answer, or the failure as {"failed": detail} or {"paymentRequired": true}.
json outcome(const util::expected<json, backend::analysis_failure>& r) {
  if (r) return *r;
  if (r.error().what == backend::analysis_failure::kind::payment_required) return json{{"paymentRequired", true}};
  // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void. A kind other
  // than these two marks the test as failed, yet the detail is still returned for the caller's
  // comparison.
  EXPECT_EQ(r.error().what, backend::analysis_failure::kind::request_failed);
  return json{{"failed", r.error().detail}};
}
// failed and payment_required build the same shapes as outcome, so the expected column of a table
// compares directly with a result.
json failed(std::string detail) { return json{{"failed", std::move(detail)}}; }
json payment_required() { return json{{"paymentRequired", true}}; }

// Name, team and the local flag vary; the other fields are fixed because the expected request
// bodies below spell them out byte for byte.
stats::LivePlayer live(std::string name, std::string team, bool local = false) {
  stats::LivePlayer p;
  p.summonerName = std::move(name);
  p.tagLine = "KR1";
  p.champion = "Ahri";
  p.team = std::move(team);
  p.position = "MID";
  p.spell1Name = "점멸";
  p.spell2Name = "점화";
  p.keystoneId = 8112;
  p.keystoneName = "감전";
  p.isLocalPlayer = local;
  return p;
}

// Players 0 to 4 are ORDER and 5 to 9 are CHAOS, and player 0 is the local one. The number in the
// name makes each player distinct, so a comparison of lists also notices a changed order.
std::vector<stats::LivePlayer> ten_players() {
  std::vector<stats::LivePlayer> out;
  for (int i = 0; i < 10; ++i) out.push_back(live("소환사" + std::to_string(i), i < 5 ? "ORDER" : "CHAOS", i == 0));
  return out;
}

// The expected fallback is made with the same stats function for each player, so these tests pin
// the count and the order of the placeholders and leave their content to that function.
std::vector<stats::PlayerStats> placeholders_of(const std::vector<stats::LivePlayer>& players) {
  std::vector<stats::PlayerStats> out;
  for (const auto& p : players) out.push_back(stats::placeholder_from_live(p));
  return out;
}

// A logged-in user (the installed session store holds `token`), a client
// that trusts the test authority, and the backend fake.
class Backend : public testing::Test {
 protected:
  // The in-class initialisers of the store, the io thread and the http client have run before this
  // body starts. The token given here goes both to the fake and into the store, so the two sides
  // agree unless a test changes one of them.
  explicit Backend(std::string token = "session-token-1", fake_http_server::tls mode = fake_http_server::tls::test_ca)
      : backend_(token, mode) {
    wiring::services s;
    s.session = std::make_shared<backend::session::token_store>(store_);
    installed_.emplace(std::move(s));
    // Written after the token_store was built, which works because both share store_ and the token
    // is looked up later, when a client is created.
    EXPECT_TRUE(store_->write("session_token", token));
  }

  // Without a base the client talks to the fixture's own fake. The result is returned unopened so
  // that tests can check a refusal; game-42, kr and 20 reappear in the expected bodies as
  // gameSessionId, region and gameCount.
  util::expected<BackendClient, std::string> make(std::optional<std::string> base = std::nullopt,
                                                  bool is_test = false) {
    return BackendClient::create(http_, endpoints_, base.value_or(backend_.base_url()), "game-42", "kr", 20, is_test);
  }
  // For tests in which creation has to succeed. It uses EXPECT because an ASSERT cannot be used in
  // a function that returns a value.
  BackendClient client(bool is_test = false) {
    auto c = make(std::nullopt, is_test);
    EXPECT_TRUE(c) << c.error();
    return std::move(*c);
  }

  // Shared with the installed session service, so a test that removes the token here takes it away
  // from the client as well.
  std::shared_ptr<secure_store::memory_store> store_ = std::make_shared<secure_store::memory_store>();
  std::optional<test_support::installed_services> installed_;
  // Must be declared before http_, which is created on its executor. Members are destroyed in
  // reverse order, so the client goes before the thread it runs on.
  test_support::io_thread io_;
  http::client http_ = *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem));
  config::endpoints endpoints_;
  // Declared last and so destroyed first: the fake is gone before the http client and the io
  // thread are taken down.
  fake_backend backend_;
};

// ---- construction ----------------------------------------------------------

TEST_F(Backend, WithoutASessionTokenNothingIsBuiltAndNothingSent) {
  ASSERT_TRUE(store_->remove("session_token"));  // nothing read or cached yet
  // make instead of client, since creation is meant to fail here. The constructor did store a
  // token, which is why it had to be removed first.
  auto c = make();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "로그인이 필요합니다");
  EXPECT_TRUE(backend_.requests().empty());
}

struct base_row {
  const char* name;
  std::string base;
  bool allowed;
};
void PrintTo(const base_row& row, std::ostream* os) { *os << row.name; }

// Not derived from Backend: check_base_url is a free function of the address text, so these rows
// need no server, token or client.
class BackendBaseAddress : public testing::TestWithParam<base_row> {};

// The session token goes out only over https, or in the clear to this machine.
TEST_P(BackendBaseAddress, TokenGoesOnlyToHttpsOrLoopback) {
  // An empty optional means the address is accepted; otherwise it holds the text to show to the
  // user.
  auto refused = backend::client::check_base_url(GetParam().base);
  if (GetParam().allowed) {
    EXPECT_EQ(refused, std::nullopt);
  } else {
    EXPECT_EQ(refused, "백엔드 주소는 https만 사용할 수 있습니다.");
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, BackendBaseAddress,
                         testing::Values(base_row{"Https", "https://api.varno.lol", true},
                                         base_row{"HttpsUpperCase", "HTTPS://api.varno.lol/", true},
                                         base_row{"HttpLoopbackV4", "http://127.0.0.1:8080", true},
                                         base_row{"HttpLoopbackV6", "http://[::1]:8080/", true},
                                         base_row{"HttpLocalhost", "http://localhost:3000", true},
                                         base_row{"HttpLocalhostUpperCase", "HTTP://LocalHost", true},
                                         base_row{"HttpRemote", "http://api.varno.lol", false},
                                         base_row{"HttpPrivateNetwork", "http://192.168.0.10:8080", false},
                                         base_row{"HttpLoopbackLookalikeHost", "http://127.0.0.1.example.com", false},
                                         base_row{"HttpUserInfoBeforeRemoteHost", "http://127.0.0.1@example.com",
                                                  false},
                                         base_row{"HttpLocalhostSubdomain", "http://localhost.example.com", false},
                                         base_row{"OtherScheme", "ftp://127.0.0.1", false},
                                         base_row{"NoScheme", "api.varno.lol", false}, base_row{"Empty", "", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Backend, ARefusedAddressBuildsNoClient) {
  // A valid token is in the store, so the refusal comes from the address. create passes on the
  // same text that check_base_url gives.
  auto c = make("http://example.com");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "백엔드 주소는 https만 사용할 수 있습니다.");
}

class BackendOverLoopbackHttp : public Backend {
 protected:
  // Turns TLS off in the fake, so its base URL is a plain http address on loopback.
  BackendOverLoopbackHttp() : Backend("session-token-1", fake_http_server::tls::none) {}
};

// Shows that an accepted http address also works for a full exchange, not just in the address
// check.
TEST_F(BackendOverLoopbackHttp, PlainHttpToThisMachineWorks) {
  backend_.serve(fake_backend::briefing, reply::json(R"({"text":"평문 루프백"})"));
  auto c = client();
  auto answer = outcome(run_async(c.analyze("p", json::object(), 10)));
  EXPECT_EQ(answer, json({{"text", "평문 루프백"}}));
}

// A proxy in the environment never sees a request to this machine: the
// session token in its header stays here, whichever name the base uses.
TEST_F(BackendOverLoopbackHttp, AProxyInTheEnvironmentSeesNothingOfThisMachine) {
  backend_.serve(fake_backend::briefing, reply::json(R"({"text":"직접"})"));
  // In place before the clients below are created and their requests sent, and kept until the
  // counters have been read.
  test_support::proxy_in_environment proxy;
  const std::string port = std::to_string(backend_.server().port());
  // Both names reach the same fake, but a proxy bypass rule that compares host text could treat
  // them differently.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto c = make("http://" + host + ":" + port);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(outcome(run_async(c->analyze("p", json::object(), 10))), json({{"text", "직접"}})) << host;
  }
  EXPECT_EQ(proxy.connections(), 0u);
  const auto seen = backend_.requests(fake_backend::briefing);
  // Zero proxy connections would also be seen if nothing had been sent, so the two requests must
  // have arrived at the fake directly.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) EXPECT_EQ(r.header("Authorization"), "Bearer session-token-1");
}

// ---- exact requests ----------------------------------------------------------

struct request_row {
  const char* name;
  // Wraps the call in a coroutine that yields nothing, so three methods with different result
  // types fit into one table. The lambdas capture nothing and take the client by reference; it
  // must live until the coroutine ends.
  std::function<awaitable<void>(const BackendClient&)> call;
  std::string_view path;
  std::string body;
};
void PrintTo(const request_row& row, std::ostream* os) { *os << row.name; }

// Uses WithParamInterface because Backend already derives from testing::Test; TestWithParam would
// bring in a second copy of that base.
class BackendRequest : public Backend, public testing::WithParamInterface<request_row> {};

TEST_P(BackendRequest, SendsExactlyTheseBytes) {
  // true becomes "isTest":true in the expected bodies.
  auto c = client(true);
  run_async(GetParam().call(c));
  auto reqs = backend_.requests();
  // Exactly one request: a retry or an extra call would fail here, before reqs[0] is read.
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, GetParam().path);
  EXPECT_EQ(r.header("Authorization"), "Bearer session-token-1");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Compared as text, not as parsed JSON, so key order, spacing and number formatting count as
  // well.
  EXPECT_EQ(r.body, GetParam().body);
}

// The keys stand in sorted order because nlohmann::json keeps object members in a sorted map by
// default. A new member therefore belongs at its alphabetical place in these strings, not at the
// end.
INSTANTIATE_TEST_SUITE_P(
    Calls, BackendRequest,
    testing::Values(
        request_row{
            "Players",
            [](const BackendClient& c) -> awaitable<void> {
              std::vector<stats::LivePlayer> players{live("하나", "ORDER", true), live("둘", "CHAOS")};
              co_await c.fetch_players(std::move(players));
            },
            fake_backend::players,
            R"({"gameCount":20,"gameSessionId":"game-42","isTest":true,"players":[)"
            R"({"champion":"Ahri","isLocalPlayer":true,"keystoneId":8112,"keystoneName":"감전","position":"MID",)"
            R"("spell1Name":"점멸","spell2Name":"점화","summonerName":"하나","tagLine":"KR1","team":"ORDER"},)"
            R"({"champion":"Ahri","isLocalPlayer":false,"keystoneId":8112,"keystoneName":"감전","position":"MID",)"
            R"("spell1Name":"점멸","spell2Name":"점화","summonerName":"둘","tagLine":"KR1","team":"CHAOS"}],)"
            R"("region":"kr"})"},
        request_row{
            "Analysis",
            [](const BackendClient& c) -> awaitable<void> {
              // Keys of the schema come out sorted too, nested ones included.
              json schema = json::parse(
                  R"({"type":"object","required":["text"],"properties":{"text":{"type":"string","description":"답"}}})");
              (void)co_await c.analyze("프롬프트 \"인용\"\n줄바꿈", std::move(schema), 1500);
            },
            fake_backend::briefing,
            R"({"gameSessionId":"game-42","isTest":true,"maxTokens":1500,)"
            R"("prompt":"프롬프트 \"인용\"\n줄바꿈","schema":{"properties":{"text":{"description":"답","type":"string"}},)"
            R"("required":["text"],"type":"object"}})"},
        request_row{"Speech",
                    [](const BackendClient& c) -> awaitable<void> {
                      // The floats are widened to double before they are written, which exposes
                      // their rounding: 1.1f appears as 1.100000023841858 and 0.8f as
                      // 0.800000011920929. The integer pitch stays -3.
                      co_await c.synthesize("안녕하세요.", "민지", "기쁨", 1.1f, -3, 0.8f, "humelo");
                    },
                    fake_backend::speak,
                    R"({"emotion":"기쁨","gameSessionId":"game-42","isTest":true,"pitch":-3,"provider":"humelo",)"
                    R"("speed":1.100000023841858,"text":"안녕하세요.","voice":"민지","volume":0.800000011920929})"},
        request_row{"SpeechWithValuesThatAreNotFinite",
                    [](const BackendClient& c) -> awaitable<void> {
                      // JSON has no form for NaN or infinity, and nlohmann::json writes both as
                      // null. The request is still sent, with speed and volume set to null.
                      co_await c.synthesize("", "", "", std::numeric_limits<float>::quiet_NaN(), 0,
                                            std::numeric_limits<float>::infinity(), "");
                    },
                    fake_backend::speak,
                    R"({"emotion":"","gameSessionId":"game-42","isTest":true,"pitch":0,"provider":"",)"
                    R"("speed":null,"text":"","voice":"","volume":null})"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Backend, ATrailingSlashInTheBaseGivesADoubleSlash) {
  // The base and the path are joined as they are: a base ending in / followed by /v1/ai/briefing
  // gives //v1/ai/briefing.
  auto c = make(backend_.base_url() + "/");
  ASSERT_TRUE(c);
  (void)run_async(c->analyze("p", json::object(), 1));
  auto reqs = backend_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "//v1/ai/briefing");
}

// ---- analysis outcomes -------------------------------------------------------

struct analysis_row {
  const char* name;
  reply answer;
  json expected;
};
void PrintTo(const analysis_row& row, std::ostream* os) { *os << row.name; }

// Takes the reply by value and returns the changed copy, so it can be used inside a table row.
reply with_reason(reply r, std::string reason) {
  r.reason = std::move(reason);
  return r;
}

// Combines the running fake with one reply per row; expected is written in the form that outcome
// produces.
class BackendAnalysis : public Backend, public testing::WithParamInterface<analysis_row> {};

TEST_P(BackendAnalysis, GivesTheAnswerOrAMarker) {
  // The reply is queued before the call, as the fake has to have it ready when the request
  // arrives.
  backend_.serve(fake_backend::briefing, GetParam().answer);
  auto c = client();
  EXPECT_EQ(outcome(run_async(c.analyze("p", json::object(), 100))), GetParam().expected);
}

// The answer's head in full, then half its body and the connection closed.
reply cut_off(reply r) {
  r.how = reply::kind::close_mid_body;
  return r;
}
// An answer whose body runs over the client's cap.
reply over_the_cap(int status) { return reply::json(R"({"message":")" + std::string(9u << 20, 'a') + R"("})", status); }

// The status is judged before the body. 402 gives the payment marker even if the body breaks off
// or is too large. Other error statuses give the body's message if the body is an object whose
// message is a string; a number, an array or HTML leads to the status text instead, and 529 has no
// standard name to show. With a success status any valid JSON passes through, an array or a bare
// string included, while text that does not parse as a whole gives the decoding error.
INSTANTIATE_TEST_SUITE_P(
    Answers, BackendAnalysis,
    testing::Values(analysis_row{"ObjectWithExtraMembersPassesThrough", reply::json(R"({"text":"분석","score":3})"),
                                 json{{"text", "분석"}, {"score", 3}}},
                    analysis_row{"ArrayPassesThrough", reply::json("[1,2]"), json::array({1, 2})},
                    analysis_row{"BareStringPassesThrough", reply::json(R"("그냥 문자열")"), json("그냥 문자열")},
                    analysis_row{"PaymentRequiredWhateverTheBody", reply::json(R"({"message":"잔액 부족"})", 402),
                                 payment_required()},
                    // Once the status is in, it decides, whatever then happens to the body.
                    analysis_row{"PaymentRequiredWhoseBodyBreaksOff",
                                 cut_off(reply::json(R"({"message":")" + std::string(4000, 'a') + R"("})", 402)),
                                 payment_required()},
                    analysis_row{"PaymentRequiredOverTheCap", over_the_cap(402),
                                 payment_required()},
                    analysis_row{"ServerErrorWhoseBodyBreaksOff",
                                 cut_off(reply::json(R"({"message":")" + std::string(4000, 'a') + R"("})", 500)),
                                 failed("서버 응답 500 Internal Server Error")},
                    analysis_row{"ServerErrorOverTheCap", over_the_cap(503),
                                 failed("서버 응답 503 Service Unavailable")},
                    analysis_row{"ServerErrorWithMessage", reply::json(R"({"message":"분석 서버 점검 중"})", 500),
                                 failed("분석 서버 점검 중")},
                    analysis_row{"ServerErrorWithEmptyMessage", reply::json(R"({"message":""})", 500),
                                 failed("")},
                    analysis_row{"ServerErrorWithoutJson", reply::text("<html>oops</html>", 500),
                                 failed("서버 응답 500 Internal Server Error")},
                    analysis_row{"ServerErrorWithNumericMessage", reply::json(R"({"message":5})", 500),
                                 failed("서버 응답 500 Internal Server Error")},
                    analysis_row{"ServerErrorWithArrayBody", reply::json(R"([{"message":"x"}])", 503),
                                 failed("서버 응답 503 Service Unavailable")},
                    analysis_row{"TooManyRequests", reply::json("{}", 429),
                                 failed("서버 응답 429 Too Many Requests")},
                    analysis_row{"StatusWithoutStandardReason", reply::json("{}", 529),
                                 failed("서버 응답 529 <unknown status code>")},
                    analysis_row{"RedirectIsNotFollowed",
                                 [] {
                                   // A lambda called on the spot, because a table row needs an
                                   // expression and the reply needs an added header. The target is
                                   // another path of the fake; a client that followed it would not
                                   // end with the 302 text.
                                   reply r = with_reason(reply::text("", 302), "Found");
                                   r.headers.emplace_back("Location", "/v1/riot/players");
                                   return r;
                                 }(),
                                 failed("서버 응답 302 Found")},
                    analysis_row{"EmptyBody", reply::json(""),
                                 failed("error decoding response body")},
                    analysis_row{"BodyIsNotJson", reply::text("분석 완료"),
                                 failed("error decoding response body")},
                    analysis_row{"JsonFollowedByGarbage", reply::json(R"({"text":"a"} x)"),
                                 failed("error decoding response body")}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- speech outcomes ---------------------------------------------------------

struct speech_row {
  const char* name;
  reply answer;
  // On failure this is compared with ServiceError::text(), so the rows include the prefix that
  // network errors get.
  util::expected<TtsAudio, std::string> expected;  // the error as shown
};
void PrintTo(const speech_row& row, std::ostream* os) { *os << row.name; }

class BackendSpeech : public Backend, public testing::WithParamInterface<speech_row> {};

TEST_P(BackendSpeech, GivesTheAudioOrTheError) {
  backend_.serve(fake_backend::speak, GetParam().answer);
  auto c = client();
  auto got = run_async(c.synthesize("안녕.", "v", "e", 1.0f, 0, 1.0f, "humelo"));
  const auto& want = GetParam().expected;
  if (want) {
    // got is asserted before it is opened, and the message shows the error that came instead of
    // audio.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->segments, want->segments);
    EXPECT_EQ(got->mime, want->mime);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), want.error());
  }
}

// The default is the media type the client reports when no segment supplies a contentType string.
TtsAudio audio(std::vector<std::string> segments, std::string mime = "audio/wav") {
  return TtsAudio{std::move(segments), std::move(mime)};
}
// Wraps the text in unexpected, because a plain string would not mark the row as a failure.
util::expected<TtsAudio, std::string> failure(std::string shown) { return util::unexpected(std::move(shown)); }

// UklGRg== decodes to the four bytes of RIFF, and AAEC/w== to 00 01 02 ff, whose expected string
// needs an explicit length because of the zero byte. Missing audio and refused audio differ: an
// element without a string in audioBase64 still yields an empty segment, while bad base64 yields
// none. UklGRg lacks its padding, and in UklGRh== the last letter sets bits beyond the fourth
// byte, so both are refused. A 402 is an ordinary error here, unlike in analyze.
INSTANTIATE_TEST_SUITE_P(
    Answers, BackendSpeech,
    testing::Values(
        speech_row{"SegmentsDecodedInOrder",
                   reply::json(R"({"segments":[{"audioBase64":"UklGRg=="},{"audioBase64":"AAEC/w=="}]})"),
                   audio({"RIFF", std::string("\x00\x01\x02\xff", 4)})},
        speech_row{"NoSegmentsIsSuccess", reply::json(R"({"ok":true})"), audio({})},
        speech_row{"SegmentsNotAnArray", reply::json(R"({"segments":{"0":{"audioBase64":"UklGRg=="}}})"), audio({})},
        speech_row{"AnswerIsNoObject", reply::json(R"([{"audioBase64":"UklGRg=="}])"), audio({})},
        speech_row{"MissingAudioGivesAnEmptySegment",
                   reply::json(R"({"segments":[{"contentType":"audio/mpeg"},"not an object",{"audioBase64":5}]})"),
                   audio({"", "", ""}, "audio/mpeg")},
        // The last media type wins, also from an element whose audio is dropped.
        speech_row{"BadBase64IsDroppedButItsMediaTypeCounts",
                   reply::json(R"({"segments":[{"contentType":"audio/mpeg","audioBase64":"UklGRg=="},)"
                               R"({"contentType":"audio/ogg","audioBase64":"UklGRg"}]})"),
                   audio({"RIFF"}, "audio/ogg")},
        speech_row{"WhiteSpaceInBase64IsRefused",
                   reply::json(R"({"segments":[{"audioBase64":"UklG Rg=="},{"audioBase64":"UklGRg==\n"}]})"),
                   audio({})},
        speech_row{"NonZeroTrailingBitsAreRefused", reply::json(R"({"segments":[{"audioBase64":"UklGRh=="}]})"),
                   audio({})},
        speech_row{"MediaTypeThatIsNoStringIsIgnored",
                   reply::json(R"({"segments":[{"contentType":7,"audioBase64":"UklGRg=="}]})"), audio({"RIFF"})},
        // "index" members are not read: elements keep their order, gaps and all.
        speech_row{"IndexGapsAreIgnored",
                   reply::json(R"({"segments":[{"index":4,"audioBase64":"Yg=="},{"index":0,"audioBase64":"YQ=="}]})"),
                   audio({"b", "a"})},
        speech_row{"ErrorWithMessage", reply::json(R"({"message":"음성 합성 실패"})", 500), failure("음성 합성 실패")},
        speech_row{"PaymentRequiredIsNotSpecialHere", reply::json(R"({"message":"충전 필요"})", 402),
                   failure("충전 필요")},
        speech_row{"ErrorWithoutJson", with_reason(reply::text("<h1>Not Found</h1>", 404), "Not Found"),
                   failure("서버 응답 404 Not Found")},
        speech_row{"EmptyBodyIsANetworkError", reply::json(""), failure("네트워크 오류: error decoding response body")},
        speech_row{"BodyThatIsNoJson", reply::text("RIFF...."),
                   failure("네트워크 오류: error decoding response body")}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- players outcomes --------------------------------------------------------

TEST_F(Backend, PlayersAnswerIsTakenAsItComes) {
  // Two replies for two calls, used in order. The second one ends in spaces, which JSON allows
  // after the value, unlike other trailing text.
  backend_.script(
      fake_backend::players,
      {reply::json("[]"), reply::json(R"([{"summonerName":"다른 사람","tier":"GOLD","lp":40,)"
                                      R"("recentMatches":[{"champion":"Ahri","kills":7,"win":true}]}]  )")});
  auto c = client();
  EXPECT_TRUE(run_async(c.fetch_players(ten_players())).empty()) << "an empty answer is not replaced";
  // Ten live players go in and one unrelated player comes out, so the client neither fills up nor
  // filters the list.
  auto one = run_async(c.fetch_players(ten_players()));
  ASSERT_EQ(one.size(), 1u) << "the backend's list is not matched against the live players";
  EXPECT_EQ(one[0].summonerName, "다른 사람");
  EXPECT_EQ(one[0].tier, "GOLD");
  EXPECT_EQ(one[0].lp, 40);
  ASSERT_EQ(one[0].recentMatches.size(), 1u);
  EXPECT_EQ(one[0].recentMatches[0].kills, 7);
}

struct players_row {
  const char* name;
  reply answer;
};
void PrintTo(const players_row& row, std::ostream* os) { *os << row.name; }

// The rows have no expected column, because all of these answers must lead to the same fallback.
class BackendPlayersFailure : public Backend, public testing::WithParamInterface<players_row> {};

TEST_P(BackendPlayersFailure, GivesOnePlaceholderPerLivePlayerInOrder) {
  backend_.serve(fake_backend::players, GetParam().answer);
  auto c = client();
  const auto players = ten_players();
  // The list is passed as a copy, so players can still be used to build the expected placeholders.
  // Comparing whole vectors covers count, order and content at once.
  EXPECT_EQ(run_async(c.fetch_players(players)), placeholders_of(players));
}

// The 500 row carries a valid empty list, so it passes only if the status is looked at before the
// body. One member of the wrong type, "lp":"forty", rejects the whole answer, not just that
// player. The row that is cut off mid-body gives placeholders for all ten, with nothing kept from
// the part that arrived.
INSTANTIATE_TEST_SUITE_P(Answers, BackendPlayersFailure,
                         testing::Values(players_row{"ServerError", reply::json(R"([])", 500)},
                                         players_row{"ObjectInsteadOfArray", reply::json(R"({"players":[]})")},
                                         players_row{"MemberOfTheWrongType", reply::json(R"([{"lp":"forty"}])")},
                                         players_row{"TrailingGarbage", reply::json("[] []")},
                                         players_row{"EmptyBody", reply::json("")},
                                         players_row{"CutOffMidBody",
                                                     [] {
                                                       reply r = reply::json(
                                                           R"([{"summonerName":"하나"},{"summonerName":"둘"}])");
                                                       r.how = reply::kind::close_mid_body;
                                                       return r;
                                                     }()}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- transport failures ------------------------------------------------------

TEST_F(Backend, AServerThatIsDownGivesTheSendFailureForms) {
  // Declared outside the block so that the address outlives the server. When the block ends the
  // server is destroyed and nothing listens on its port any more.
  std::string base;
  {
    fake_http_server gone;
    base = gone.base_url();
  }
  // Creation succeeds although the server is gone, since no connection is made until a call is
  // sent.
  auto c = make(base);
  ASSERT_TRUE(c);
  const auto players = ten_players();
  EXPECT_EQ(run_async(c->fetch_players(players)), placeholders_of(players));

  // The wording of a connection error depends on the platform, so the test asks for some text that
  // is not the decoding error instead of an exact match.
  auto marker = outcome(run_async(c->analyze("p", json::object(), 1)))["failed"].get<std::string>();
  EXPECT_FALSE(marker.empty());
  EXPECT_NE(marker, "error decoding response body");

  auto speech = run_async(c->synthesize("t", "v", "e", 1.0f, 0, 1.0f, "p"));
  ASSERT_FALSE(speech);
  // The kind and the shown prefix are checked apart: is_network tells callers what happened, and
  // text() is what the user reads.
  EXPECT_TRUE(speech.error().is_network());
  EXPECT_TRUE(speech.error().text().starts_with("네트워크 오류: ")) << speech.error().text();
}

TEST_F(Backend, AHugeAnswerIsRefusedAsASendFailure) {
  // 9u << 20 is 9,437,184 characters, more than the client accepts. The status is a success, so
  // unlike the oversized 402 and 503 rows above there is no error status to decide the result, and
  // the size limit itself is reported.
  backend_.serve(fake_backend::briefing, reply::json(R"({"text":")" + std::string(9u << 20, 'a') + R"("})"));
  auto c = client();
  auto marker = outcome(run_async(c.analyze("p", json::object(), 1)))["failed"].get<std::string>();
  // A prefix is compared, which leaves the limit's value open, and substr keeps a failing run from
  // printing megabytes.
  EXPECT_TRUE(marker.starts_with("response body larger than")) << marker.substr(0, 80);
}

TEST_F(Backend, ACutOffSpeechAnswerIsANetworkError) {
  // 4000 letters A are well-formed base64, as the length is a multiple of four, so the failure
  // comes from the broken transfer and not from decoding the audio.
  reply cut = reply::json(R"({"segments":[{"audioBase64":")" + std::string(4000, 'A') + R"("}]})");
  cut.how = reply::kind::close_mid_body;
  backend_.serve(fake_backend::speak, cut);
  auto c = client();
  auto got = run_async(c.synthesize("t", "v", "e", 1.0f, 0, 1.0f, "p"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_network()) << got.error().text();
}

TEST_F(Backend, AbortingTheCallerEndsARequestToASilentServer) {
  // The fake accepts the request and never answers, so the call can end only through the abort.
  backend_.serve(fake_backend::briefing, reply::stay_silent());
  auto c = client();
  // The coroutine uses the lambda's captures after it is suspended, so the lambda is kept in a
  // named variable that outlives run_async.
  auto scenario = [&]() -> awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto task = runtime::spawn(ex, c.analyze("p", json::object(), 1));
    while (backend_.requests().empty()) co_await runtime::sleep_for(2ms);
    // The clock starts after the request has reached the fake, so the abort hits a call that is
    // waiting for its answer and the time limit does not include connecting.
    const auto start = std::chrono::steady_clock::now();
    task.abort();
    auto ended = co_await task.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // join reports the abort as an error of its own; a task that had finished normally or failed
    // otherwise would not pass.
    EXPECT_TRUE(!ended && ended.error() == runtime::task_error::aborted);
  };
  run_async(scenario());
}

// ---- tokens that cannot be a header ------------------------------------------

struct token_row {
  const char* name;
  std::string token;
};
void PrintTo(const token_row& row, std::ostream* os) { *os << row.name; }

class BackendBadToken : public Backend, public testing::WithParamInterface<token_row> {
 protected:
  // googletest sets the parameter before it constructs the fixture, so GetParam can be used in the
  // constructor. The token must reach Backend here because that constructor stores it.
  BackendBadToken() : Backend(GetParam().token) {}
};

// Nothing leaves the machine, each call fails in its send-failure form, and no
// error text repeats the token.
TEST_P(BackendBadToken, FailsBeforeSending) {
  // A client is still created from such a token; the failure shows when a call tries to send it.
  auto c = client();
  const auto players = ten_players();
  EXPECT_EQ(run_async(c.fetch_players(players)), placeholders_of(players));
  auto marker = outcome(run_async(c.analyze("p", json::object(), 1)))["failed"].get<std::string>();
  auto speech = run_async(c.synthesize("t", "v", "e", 1.0f, 0, 1.0f, "p"));
  ASSERT_FALSE(speech);
  EXPECT_TRUE(speech.error().is_network());
  // Each token in the table contains the word secret, so finding it in either text would mean that
  // the token leaked. The header's name must not appear either.
  for (const std::string& shown : {marker, speech.error().text()}) {
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Authorization"), std::string::npos) << shown;
  }
  // Read after all three calls, so it covers each of them.
  EXPECT_TRUE(backend_.requests().empty());
}

// The rows with a control character and with NUL give an explicit length. For "secret\0x" it is 8:
// six letters, the zero byte and x; without it the string would end at the zero byte and become a
// valid token.
INSTANTIATE_TEST_SUITE_P(Tokens, BackendBadToken,
                         testing::Values(token_row{"LineFeed", "secret\nX-Injected: 1"},
                                         token_row{"CarriageReturnLineFeed", "secret\r\nX-Injected: 1"},
                                         token_row{"ControlCharacter", std::string("secret\x01", 7)},
                                         token_row{"Delete", "secret\x7f"},
                                         token_row{"Nul", std::string("secret\0x", 8)}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- error text --------------------------------------------------------------

TEST(BackendErrorMessage, PrefersTheStringMessageElseTheStatusText) {
  // Fills in the status and the body and leaves the rest at its defaults, because error_message is
  // tested here without a server.
  auto res = [](long status, std::string body) {
    http::response r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  EXPECT_EQ(backend::client::error_message(res(400, R"({"message":"잘못된 요청"})")), "잘못된 요청");
  EXPECT_EQ(backend::client::error_message(res(400, R"({"message":""})")), "");
  // An object without a message member is treated like a body that is no JSON: the text is built
  // from the status.
  EXPECT_EQ(backend::client::error_message(res(404, R"({"error":"x"})")), "서버 응답 404 Not Found");
  // 418 is missing from the client's list of reasons, so the number is followed by the fixed
  // placeholder, as with 529 above.
  EXPECT_EQ(backend::client::error_message(res(418, "")), "서버 응답 418 <unknown status code>");
}

}  // namespace
