/*
 * Runs the HTTP client against a local fake server and checks both ends: the value the caller gets
 * and what the server recorded. A typical test registers replies by path, drives one awaitable to
 * its end with run_async, then inspects the result. An answer with an error status is still a
 * success value; a failed connection, refused certificate, passed limit or malformed request comes
 * back as an error with a kind. Streamed bodies go piece by piece to a sink in place of the
 * response. The proxy table at the end checks which hosts are reached directly.
 */
#include "http/client.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"
#include "support/fake_http_server.hpp"
#include "support/proxy_env.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
using http::error_kind;
using runtime::awaitable;
using test_support::fake_http_server;
using test_support::reply;

// Builds a client that trusts the given authority, by default the one behind the fake server's
// usual certificate. The result of create is dereferenced unchecked, so pem must be one that
// create accepts.
http::client anchored(const std::string& pem = test_support::test_certs().ca_pem) {
  return *http::client::create(runtime::executor(), http::trust::anchor(pem));
}

// Blocks the test's thread until the exchange has ended. A temporary such as anchored() can be
// passed for c, because it lives until the end of the full expression, after run_async has
// returned.
http::result<http::response> send(const http::client& c, http::request r) {
  return test_support::run_async(c.send(std::move(r)));
}

// The route is registered without the query, and the server reports "x=1" apart from the path.
// Asking for "x-test" finds the header sent as "X-Test", so response header lookup must ignore
// case.
TEST(HttpClient, GetReadsStatusReasonHeadersAndBody) {
  fake_http_server server;
  reply r = reply::json(R"({"a":1})");
  r.headers.emplace_back("X-Test", "yes");
  server.route("/v1/thing", r);
  auto res =
      send(anchored(), {.url = server.base_url() + "/v1/thing?x=1", .headers = {{"Accept", "application/json"}}});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->reason, "OK");
  EXPECT_EQ(res->header("x-test"), "yes");
  EXPECT_EQ(res->body, R"({"a":1})");
  auto reqs = server.requests();
  // A fatal check, since reqs[0] below would read past the end of an empty list.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].query, "x=1");
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");
}

// A 402 counts as a completed exchange: the result holds a response, and only ok() tells that the
// status is not a success.
TEST(HttpClient, PostSendsTheBodyAndReportsErrorStatusesAsResponses) {
  fake_http_server server;
  server.route("/v1/post", reply::json(R"({"message":"nope"})", 402));
  // Three Hangul syllables take three bytes each in UTF-8, so the body is 5009 bytes long. A
  // length counted in characters would cut it short.
  const std::string body = std::string(5000, 'x') + "한국어";
  auto res = send(anchored(), {.method = "POST",
                               .url = server.base_url() + "/v1/post",
                               .headers = {{"Content-Type", "application/json"}},
                               .body = body});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 402);
  EXPECT_FALSE(res->ok());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, body);
  // With "Expect: 100-continue" a client holds the body back until the server sends an interim
  // answer, which costs an extra round trip.
  EXPECT_FALSE(reqs[0].header("Expect")) << "no 100-continue round trip";
}

// The TCP connection opens but the handshake never completes, so connect_timeout has to cover the
// TLS handshake too, not just the TCP connect.
TEST(HttpClient, ConnectTimeOutFiresWhenTheHandshakeStalls) {
  fake_http_server server(fake_http_server::tls::none);  // never answers a TLS hello
  // The https scheme is written out by hand because this server runs without TLS. Over plain http
  // there would be no handshake to stall.
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  auto start = std::chrono::steady_clock::now();
  auto res = send(anchored(), {.url = url, .connect_timeout = 200ms});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The connection succeeds and the request is sent, but no answer follows. The 5 s connect limit is
// longer than the 3 s bound checked below, so a pass shows that the 300 ms limit on the whole
// exchange ended it.
TEST(HttpClient, WholeExchangeTimeOutFiresOnASilentServer) {
  fake_http_server server;
  server.route("/slow", reply::stay_silent());
  auto start = std::chrono::steady_clock::now();
  auto res = send(anchored(), {.url = server.base_url() + "/slow", .connect_timeout = 5s, .timeout = 300ms});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The certificate is checked during the handshake, before any request is written. That is why the
// server must have recorded no request at all, besides the client reporting a tls error.
TEST(HttpClient, RefusesAServerOutsideTheAnchor) {
  fake_http_server server(fake_http_server::tls::other_ca);
  server.route("/", reply::text("hi"));
  auto res = send(anchored(), {.url = server.base_url() + "/"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::tls);
  EXPECT_EQ(server.requests().size(), 0u);
}

// The server is set up as in the tests that succeed with anchored(). The one difference is the
// trust setting, so the tls error comes from the choice of roots.
TEST(HttpClient, SystemRootsDoNotTrustTheTestAuthority) {
  fake_http_server server;
  server.route("/", reply::text("hi"));
  auto c = *http::client::create(runtime::executor(), http::trust::system_roots());
  auto res = send(c, {.url = server.base_url() + "/"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::tls);
}

// With an anchor, the system's trust store must not be consulted: point the
// store at the test authority and trust only the unrelated one.
TEST(HttpClient, AnAnchoredClientIgnoresTheSystemTrustStore) {
  auto dir = test_support::make_temp_dir();
  const auto bundle = dir / "bundle.pem";
  std::ofstream(bundle) << test_support::test_certs().ca_pem;
  // OpenSSL takes its default store from these two variables. A client that consulted it would
  // find the authority behind this server's certificate there and accept the connection, which
  // fails the test.
  setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  setenv("SSL_CERT_DIR", dir.c_str(), 1);
  fake_http_server server;
  server.route("/", reply::text("hi"));
  auto res = send(anchored(test_support::test_certs().other_ca_pem), {.url = server.base_url() + "/"});
  // The environment belongs to the whole process. It is restored before the first assertion
  // because a failing ASSERT returns at once and would leave the variables set for later tests.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::tls);
}

// 10,000 bytes against a limit of 4096: the transfer ends as an error rather than as a response
// with a shortened body. The message has to name the limit that was passed.
TEST(HttpClient, ABodyOverTheMaximumIsRefused) {
  fake_http_server server;
  server.route("/big", reply::text(std::string(10'000, 'a')));
  auto res = send(anchored(), {.url = server.base_url() + "/big", .max_body = 4096});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::too_large);
  EXPECT_NE(res.error().message.find("4096"), std::string::npos) << res.error().message;
}

// A connection closed before the whole body has come must not pass for a complete, shorter answer.
TEST(HttpClient, ABodyCutOffMidwayIsANetworkError) {
  fake_http_server server;
  reply r = reply::text(std::string(10'000, 'a'));
  r.how = reply::kind::close_mid_body;
  server.route("/cut", r);
  auto res = send(anchored(), {.url = server.base_url() + "/cut"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::network);
}

// Without the option the 302 itself is the result. The zero count for "/there" has to be checked
// before the second request, since that one does go there.
TEST(HttpClient, RedirectsAreNotFollowedUnlessAsked) {
  fake_http_server server;
  reply moved;
  moved.status = 302;
  moved.reason = "Found";
  moved.headers = {{"Location", server.base_url() + "/there"}};
  server.route("/here", moved);
  server.route("/there", reply::text("arrived"));
  auto plain = send(anchored(), {.url = server.base_url() + "/here"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(server.count("/there"), 0u);
  auto followed = send(anchored(), {.url = server.base_url() + "/here", .follow_redirects = true});
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
}

// The name is printed on failure and also becomes the suffix of the test's name, so it must be
// unique in the table and made of letters, digits and underscores.
struct bad_request_case {
  const char* name;
  http::request req;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the raw bytes of the case.
void PrintTo(const bad_request_case& c, std::ostream* os) { *os << c.name; }

class HttpClientBadInput : public testing::TestWithParam<bad_request_case> {};

// No server is started. The kind must be invalid_request, not one for a failed connection, so the
// request is judged by its own content.
TEST_P(HttpClientBadInput, IsAnErrorValue) {
  auto res = send(anchored(), GetParam().req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::invalid_request) << res.error().message;
}

// Line breaks matter because they delimit the header block: the value "b\r\nX-Evil: 1" written out
// as it stands would become two header lines. A space inside the method or a header name would
// likewise break the syntax of its line. The file URL is well formed, but its scheme is not one
// for this client.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientBadInput,
    testing::Values(bad_request_case{"not_a_url", {.url = "not a url"}}, bad_request_case{"empty_url", {.url = ""}},
                    bad_request_case{"file_scheme", {.url = "file:///etc/passwd"}},
                    bad_request_case{"line_break_in_url", {.url = "https://127.0.0.1:1/a\r\nX: y"}},
                    bad_request_case{"line_break_in_header",
                                     {.url = "https://127.0.0.1:1/", .headers = {{"X-A", "b\r\nX-Evil: 1"}}}},
                    bad_request_case{"control_character_in_header",
                                     {.url = "https://127.0.0.1:1/", .headers = {{"X-A", "b\x01"}}}},
                    bad_request_case{"bad_header_name", {.url = "https://127.0.0.1:1/", .headers = {{"X A", "b"}}}},
                    bad_request_case{"bad_method", {.method = "GE T", .url = "https://127.0.0.1:1/"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HttpClient, DownloadStreamsToAFileAndProgressReachesTheTotal) {
  fake_http_server server;
  std::string payload(1 << 20, '\0');
  // Byte i is i * 31 modulo 256: 0, 31, 62 and so on, with i = 9 giving 279 - 256 = 23. As 31 is
  // odd, all 256 byte values occur before the pattern repeats, so zero bytes and line ends are
  // among the 1,048,576 bytes and any translation on the way to the file would show.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31);
  server.route("/file", reply::text(payload));
  auto dir = test_support::make_temp_dir();
  const auto file = dir / "out.bin";
  std::vector<http::progress> seen;
  // The callback writes to a local vector, which is read only after run_async has returned.
  auto res = test_support::run_async(anchored().download({.url = server.base_url() + "/file"}, file,
                                                         [&](const http::progress& p) { seen.push_back(p); }));
  ASSERT_TRUE(res) << res.error().message;
  ASSERT_FALSE(seen.empty());
  // The last report has to state the full size both as received and as total. Earlier reports are
  // not checked, as their number depends on how the data arrives.
  EXPECT_EQ(seen.back().received, payload.size());
  EXPECT_EQ(seen.back().total, payload.size());
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // Compared as a bool, so a mismatch does not print two strings of a megabyte each.
  EXPECT_TRUE(got.str() == payload);
  std::filesystem::remove_all(dir);
}

// The server sends part of the body and then stalls, so the download can end only through the
// abort. The test then checks three things: join returns quickly with aborted, no callback comes
// afterwards, and the partial file is gone.
TEST(HttpClient, AbortMidTransferReturnsPromptlyAndStopsCallbacks) {
  fake_http_server server;
  reply r = reply::text(std::string(1 << 20, 'z'));
  r.how = reply::kind::stall_mid_body;
  server.route("/stall", r);
  auto dir = test_support::make_temp_dir();
  const auto file = dir / "partial.bin";
  // Atomic because the callback runs on the runtime's side while this thread polls the count.
  std::atomic<int> calls = 0;
  auto c = anchored();
  // The coroutine uses the locals by reference, and the captures live in this lambda object rather
  // than in the coroutine's frame. Both must therefore outlive the task, which is why it is joined
  // before the test ends.
  auto fetch = [&]() -> awaitable<void> {
    http::request req{.url = server.base_url() + "/stall"};  // GCC 12: no braced temporaries in co_await
    auto res = co_await c.download(std::move(req), file, [&](const http::progress&) { ++calls; });
    ADD_FAILURE() << "the download must not finish";
  };
  auto task = runtime::spawn(runtime::executor(), fetch());
  // Waits for the first progress report, for about 2 s at most (200 rounds of 10 ms). Aborting
  // earlier could stop the task before it had begun to transfer anything.
  for (int i = 0; i < 200 && calls == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(calls, 0);
  auto start = std::chrono::steady_clock::now();
  task.abort();
  auto ended = test_support::run_async(task.join());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), runtime::task_error::aborted);
  // The count is taken after join has returned. Reports made between the abort and the end of the
  // task are allowed; later ones are not.
  const int after = calls;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls, after);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a partial download is removed";
  std::filesystem::remove_all(dir);
}

// Twenty requests of 1 s each have to end within 10 s. Two at a time would already take 10 s and
// fail, while three at a time would take 7 s and pass, so the test demands overlap but not that
// all run at once.
TEST(HttpClient, ManyConcurrentRequestsShareOneClient) {
  fake_http_server server;
  reply slow = reply::text("ok");
  slow.delay = 1s;  // one after another they would take 20 s
  server.route("/slow", slow);
  auto c = anchored();
  auto start = std::chrono::steady_clock::now();
  // A failed request becomes -1, so it shows up in the comparison with twenty times 200 instead of
  // ending the test early. The lambda must outlive the operations, which reach c and server
  // through its captures.
  auto one = [&]() -> awaitable<int> {
    http::request req{.url = server.base_url() + "/slow"};
    auto r = co_await c.send(std::move(req));
    co_return r ? static_cast<int>(r->status) : -1;
  };
  std::vector<awaitable<int>> ops;
  for (int i = 0; i < 20; ++i) ops.push_back(one());
  auto results = test_support::run_async(runtime::await_all(std::move(ops)));
  EXPECT_EQ(results, std::vector<int>(20, 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the requests ran concurrently";
}

// ---- streamed bodies ---------------------------------------------------------

struct streamed {
  // Counted rather than flagged, so that a head reported twice is told apart from one reported
  // once.
  int heads = 0;
  // Empty when the answer announced no length, and also while no head has come; heads tells the
  // two apart.
  std::optional<std::uint64_t> length;
  std::vector<std::string> pieces;

  // The callbacks hold a pointer to this object, so it must neither move nor be destroyed before
  // the transfer has ended.
  http::body_sink sink() {
    return {.head = [this](const http::response& head,
                           std::optional<std::uint64_t> announced) -> util::expected<void, http::error> {
              ++heads;
              EXPECT_EQ(head.status, 200);
              length = announced;
              return {};
            },
            .piece = [this](std::string_view piece) -> util::expected<void, http::error> {
              // Copies the bytes, so the record does not depend on how long the view stays valid
              // after the callback.
              pieces.emplace_back(piece);
              return {};
            }};
  }
};

// Makes a reply whose body the server sends in steps of at most piece bytes: "aaaabbbbcc" with 4
// gives "aaaa", "bbbb" and "cc". With chunked set, no total length is announced ahead of the body.
reply pieces_of(std::string body, std::size_t piece, bool chunked) {
  reply r = reply::text(std::move(body));
  r.piece = piece;
  r.chunked = chunked;
  return r;
}

// Both ways of framing a body must give the same pieces; they differ only in the length. The sized
// answer announces 10, while a chunked one cannot announce a total and leaves the length empty.
TEST(HttpClientStream, PiecesArriveInOrderWithTheAnnouncedLength) {
  fake_http_server server;
  server.route("/sized", pieces_of("aaaabbbbcc", 4, false));
  server.route("/chunked", pieces_of("aaaabbbbcc", 4, true));
  for (const char* path : {"/sized", "/chunked"}) {
    streamed got;
    auto res = test_support::run_async(anchored().stream({.url = server.base_url() + path}, got.sink()));
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "") << "a streamed body is not kept";
    EXPECT_EQ(got.heads, 1);
    EXPECT_EQ(got.pieces, (std::vector<std::string>{"aaaa", "bbbb", "cc"})) << path;
    EXPECT_EQ(got.length, std::string_view(path) == "/sized" ? std::optional<std::uint64_t>(10) : std::nullopt);
  }
}

TEST(HttpClientStream, AnEmptySuccessStillHasItsHead) {
  fake_http_server server;
  server.route("/empty", reply::text(""));
  streamed got;
  auto res = test_support::run_async(anchored().stream({.url = server.base_url() + "/empty"}, got.sink()));
  ASSERT_TRUE(res);
  EXPECT_EQ(got.heads, 1);
  // The optional must hold zero. An empty optional would mean that no length was announced, and
  // would fail this comparison.
  EXPECT_EQ(got.length, 0u);
  EXPECT_TRUE(got.pieces.empty());
}

// The sink is kept for the final successful answer. The 404 keeps its text in the response body as
// with send, and the 302 passes without a head call, so the count is 1 after two answers.
TEST(HttpClientStream, ErrorAnswersAndRedirectsNeverReachTheSink) {
  fake_http_server server;
  server.route("/missing", reply::text("no such file", 404));
  reply moved = reply::text("moved");
  moved.status = 302;
  moved.reason = "Found";
  moved.headers.emplace_back("Location", server.base_url() + "/final");
  server.route("/moved", moved);
  server.route("/final", pieces_of("final body", 5, false));

  streamed missing;
  auto res = test_support::run_async(anchored().stream({.url = server.base_url() + "/missing"}, missing.sink()));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "no such file");
  EXPECT_EQ(missing.heads, 0);

  streamed followed;
  res = test_support::run_async(
      anchored().stream({.url = server.base_url() + "/moved", .follow_redirects = true}, followed.sink()));
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(followed.heads, 1);
  EXPECT_EQ(followed.pieces, (std::vector<std::string>{"final", " body"}));
}

// A sink can refuse at either step. Its error becomes the result of the stream call, and no
// further callback follows.
TEST(HttpClientStream, ASinkErrorEndsTheTransferWithThatError) {
  fake_http_server server;
  server.route("/file", pieces_of("aaaabbbbcc", 4, false));
  int pieces = 0;
  http::body_sink refuses_second{
      .head = [](const http::response&, std::optional<std::uint64_t>) -> util::expected<void, http::error> {
        return {};
      },
      .piece = [&](std::string_view) -> util::expected<void, http::error> {
        // The body comes as "aaaa", "bbbb", "cc". Refusing the second piece means the third is
        // never offered, so the count below stays at 2.
        if (++pieces == 2) return util::unexpected(http::error{error_kind::file, "disk full"});
        return {};
      }};
  auto res = test_support::run_async(anchored().stream({.url = server.base_url() + "/file"}, refuses_second));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::file);
  EXPECT_EQ(res.error().message, "disk full");
  // The sink's error was made from a kind and a message alone. The status is added on the client's
  // side, as the head had already arrived.
  EXPECT_EQ(res.error().answer_status, 200);
  EXPECT_EQ(pieces, 2);

  http::body_sink refuses_head{
      .head = [](const http::response&, std::optional<std::uint64_t>) -> util::expected<void, http::error> {
        return util::unexpected(http::error{error_kind::file, "cannot create"});
      },
      .piece = [](std::string_view) -> util::expected<void, http::error> {
        ADD_FAILURE() << "no piece after a refused head";
        return {};
      }};
  res = test_support::run_async(anchored().stream({.url = server.base_url() + "/file"}, refuses_head));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "cannot create");
}

// Whether an answer had come when a transfer failed, and with which status.
TEST(HttpClient, AFailureTellsTheStatusOfAnAnswerWhoseBodyBrokeOff) {
  fake_http_server server;
  reply cut = reply::text(std::string(4000, 'x'));
  cut.how = reply::kind::close_mid_body;
  server.route("/cut", cut);
  // The copy keeps the truncated body and changes the status, so the two routes differ only in
  // what answer_status has to report.
  reply cut_error = cut;
  cut_error.status = 503;
  server.route("/cut-error", cut_error);
  server.route("/silent", reply::stay_silent());

  auto res = send(anchored(), {.url = server.base_url() + "/cut"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().answer_status, 200);
  res = send(anchored(), {.url = server.base_url() + "/cut-error"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().answer_status, 503);
  // No status line has come when the limit passes, so answer_status is 0, the value for no answer.
  // The refused connection below gives the same.
  res = send(anchored(), {.url = server.base_url() + "/silent", .timeout = 200ms});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, error_kind::timeout);
  EXPECT_EQ(res.error().answer_status, 0);
  res = send(anchored(), {.url = "https://127.0.0.1:1/"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().answer_status, 0);
}

// ---- proxies ----

struct proxy_case {
  const char* name;
  // Chooses the server's certificate and also the scheme of the URL: none gives http, the others
  // https.
  fake_http_server::tls scheme;
  http::proxy proxy;
  // The address's host; the server listens on `listen`. "backend.example"
  // stands for a remote service: it is never resolved, the proxy is asked.
  const char* host;
  // A bare address to bind to, such as "::1", whereas host is written as in a URL and needs the
  // brackets of "[::1]".
  const char* listen;
  bool through_proxy;
};
void PrintTo(const proxy_case& c, std::ostream* os) { *os << c.name; }

class HttpClientProxy : public testing::TestWithParam<proxy_case> {};

// A client that follows the environment sends a remote service's request
// through the proxy named there; a request to this machine's own address
// goes straight to the server, on that client too, and so does every
// request of a client made without a proxy, with http and https alike.
TEST_P(HttpClientProxy, RemoteHostsFollowTheEnvironmentLoopbackHostsGoStraight) {
  const auto& c = GetParam();
  // An optional lets the server be constructed inside the try block and still live to the end of
  // the test.
  std::optional<fake_http_server> held;
  try {
    held.emplace(c.scheme, c.listen);
  } catch (const std::exception& e) {
    // A machine without IPv6 cannot listen on "::1". Such a row is skipped, not failed.
    GTEST_SKIP() << "no " << c.listen << " on this machine: " << e.what();
  }
  fake_http_server& server = *held;
  server.route("/thing", reply::json("{}"));
  // Comes before the client, so the variables are in place whether the client reads them when it
  // is made or at each request.
  test_support::proxy_in_environment proxy;
  const auto client =
      *http::client::create(runtime::executor(), http::trust::anchor(test_support::test_certs().ca_pem), c.proxy);
  const std::string host_port = std::string(c.host) + ":" + std::to_string(server.port());
  const std::string scheme = c.scheme == fake_http_server::tls::none ? "http://" : "https://";
  const auto res = send(client, {.url = scheme + host_port + "/thing", .connect_timeout = 10s, .timeout = 20s});
  if (c.through_proxy) {
    // What the proxy answers does not matter, as long as it is not the 200 that the real server
    // would have given.
    EXPECT_FALSE(res && res->status == 200);
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    // For https the client asks the proxy to CONNECT to host:port, and for http it sends the
    // absolute URL. The target contains host_port in both forms.
    EXPECT_NE(seen[0].target.find(host_port), std::string::npos) << seen[0].method << " " << seen[0].target;
    EXPECT_EQ(server.requests().size(), 0u);
  } else {
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->status, 200);
    // Counts connections rather than requests, so even a connection opened to the proxy and left
    // unused would fail the test.
    EXPECT_EQ(proxy.connections(), 0u);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

constexpr auto plain = fake_http_server::tls::none;
// The certificate comes from the authority that the client anchors, so a direct https row can end
// with a 200.
constexpr auto tls = fake_http_server::tls::test_ca;
constexpr auto environment = http::proxy::from_environment;

// In the rows for the remote host the server still listens on loopback, so the test can show that
// nothing reached it. "LocalHost" in mixed case checks that the host is matched without regard to
// case. The last two rows have the same proxy variables set, but their client was made to use
// none.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientProxy,
    testing::Values(
        proxy_case{"RemoteHttpsGoesThroughTheProxy", tls, environment, "backend.example", "127.0.0.1", true},
        proxy_case{"RemoteHttpGoesThroughTheProxy", plain, environment, "backend.example", "127.0.0.1", true},
        proxy_case{"Http127001GoesStraight", plain, environment, "127.0.0.1", "127.0.0.1", false},
        proxy_case{"HttpLocalhostGoesStraight", plain, environment, "LocalHost", "127.0.0.1", false},
        proxy_case{"HttpIpv6LoopbackGoesStraight", plain, environment, "[::1]", "::1", false},
        proxy_case{"Https127001GoesStraight", tls, environment, "127.0.0.1", "127.0.0.1", false},
        proxy_case{"HttpsIpv6LoopbackGoesStraight", tls, environment, "[::1]", "::1", false},
        proxy_case{"NoProxyClientHttpsGoesStraight", tls, http::proxy::none, "127.0.0.1", "127.0.0.1", false},
        proxy_case{"NoProxyClientHttpGoesStraight", plain, http::proxy::none, "127.0.0.1", "127.0.0.1", false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
