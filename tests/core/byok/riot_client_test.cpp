/*
 * Tests the Riot client against a fake server and judges it mostly by what that server recorded:
 * how many requests came, when they started and how many were open at once. A test scripts the
 * answers, builds a client through the fixture and awaits `answer_of`, which turns the optional
 * JSON into text for comparing. A changed field of `endpoints` has to be set before the client
 * meant to use it is built.
 */
#include "byok/riot_client.hpp"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "riot_fixture.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"
#include "support/fake_http_server.hpp"
#include "support/services.hpp"
#include "wiring/services.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using runtime::awaitable;
using test_support::fake_riot;
using test_support::reply;
using test_support::run_async;

using ms = std::chrono::milliseconds;

// Positive when `b` started after `a`. The cast drops fractions of a millisecond, so a gap of
// 299.9 ms counts as 299 and fails a lower bound of 300 ms.
ms gap(const fake_riot::request_record& a, const fake_riot::request_record& b) {
  return std::chrono::duration_cast<ms>(b.started - a.started);
}

// The answer as text, "none" for no value. (Spawning a task whose result is
// an optional JSON value trips a false maybe-uninitialized warning of GCC 12.)
awaitable<std::string> answer_of(const byok::riot::RiotClient& client, std::string url) {
  // The url is taken by value, so it lives in the coroutine frame even when the task is stored and
  // run later; `client` is a reference and must outlive the task. A JSON null would come out as
  // "null", distinct from "none".
  const auto r = co_await client.get_json(std::move(url));
  co_return r ? r->dump() : "none";
}

class RiotRequests : public test_support::riot_fixture {};

// The spacing as the fake saw it: with starts half a second apart, a
// second of slack for a busy machine still tells a spaced client from one
// that sends all at once.
TEST_F(RiotRequests, StartsAreSpaced) {
  riot.answer("/kr/thing", reply::json(R"({"ok":true})"));
  const auto client = make_client(std::make_shared<RiotLimiter>(RiotLimiter::limits{.permits = 10, .spacing = 500ms}));
  std::vector<awaitable<std::string>> all;
  for (int i = 0; i < 4; ++i) all.push_back(answer_of(client, url("/thing")));
  for (const auto& r : run_async(runtime::await_all(std::move(all)))) EXPECT_EQ(r, R"({"ok":true})");
  const auto reqs = riot.requests();
  ASSERT_EQ(reqs.size(), 4u);
  // Four starts have three gaps, so the bound is 1500 ms less 1000 ms of slack, 500 ms; requests
  // sent together would show a gap near zero.
  EXPECT_GE(gap(reqs[0], reqs[3]), 3 * 500ms - 1s);
}

// Ten at once, and the eleventh only after an answer came: judged from
// what the fake saw (how many it held unanswered at each arrival, and when
// it answered the first).
TEST_F(RiotRequests, AtMostTenAreInFlight) {
  riot.answer("/kr/slow", reply::json(R"({"ok":true})"));
  // Far longer than ten spacings, so that ten overlap even when a busy
  // machine delays the starts.
  const auto latency = 4s;
  riot.set_latency(latency);
  const auto client = make_client();
  std::vector<awaitable<std::string>> all;
  for (int i = 0; i < 12; ++i) all.push_back(answer_of(client, url("/slow")));
  for (const auto& r : run_async(runtime::await_all(std::move(all)))) EXPECT_EQ(r, R"({"ok":true})");
  const auto reqs = riot.requests();
  ASSERT_EQ(reqs.size(), 12u);
  EXPECT_EQ(riot.peak_in_flight(), 10u);
  EXPECT_GE(gap(reqs[0], reqs[10]), latency) << "the eleventh waits until the first answer is in";
}

// ---- one request: attempts, pauses and results ----

reply status(int code, std::optional<std::string> retry_after = std::nullopt) {
  // The body is valid JSON, so a "none" for such a reply comes from its status code and not from a
  // parse failure.
  reply r = reply::json(R"({"status":{"status_code":)" + std::to_string(code) + "}}", code);
  if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
  return r;
}

struct retry_case {
  const char* name;
  // Replies in order of attempt. The row with a lone 429 expects three attempts, so it relies on
  // the fake repeating the last reply.
  std::vector<reply> script;
  std::string result;      // "none" for no value
  std::vector<ms> pauses;  // the least gap before each further attempt
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside `retry_case`.
// The row with a lone 429 prints as "429 -> none in 3 attempts".
void PrintTo(const retry_case& c, std::ostream* os) {
  for (std::size_t i = 0; i < c.script.size(); ++i) {
    const auto& r = c.script[i];
    *os << (i ? ", " : "") << r.status;
    for (const auto& [k, v] : r.headers)
      if (k == "Retry-After") *os << " (Retry-After " << v << ")";
  }
  const std::size_t attempts = c.pauses.size() + 1;
  *os << " -> " << c.result << " in " << attempts << (attempts == 1 ? " attempt" : " attempts");
}

class RiotRetries : public test_support::riot_fixture, public testing::WithParamInterface<retry_case> {};

TEST_P(RiotRetries, RetriesRateLimitsAndServerErrorsOnly) {
  const auto& c = GetParam();
  riot.script("/kr/thing", c.script);
  const auto client = make_client();
  EXPECT_EQ(run_async(answer_of(client, url("/thing"))), c.result);

  const auto reqs = riot.requests();
  // Fatal on a mismatch, because the loop below reads `reqs[i + 1]`.
  ASSERT_EQ(reqs.size(), c.pauses.size() + 1) << "attempts";
  for (std::size_t i = 0; i < c.pauses.size(); ++i) {
    const ms g = gap(reqs[i], reqs[i + 1]);
    EXPECT_GE(g, c.pauses[i]) << "pause before attempt " << i + 2;
    // The upper bound catches a wait that is too long: a 503 with Retry-After 120 is to be retried
    // after about 300 ms, so a client that obeyed the header would miss the 1300 ms limit.
    EXPECT_LT(g, c.pauses[i] + 1s) << "pause before attempt " << i + 2 << " (a busy machine may add some)";
  }
}

// Written the way `dump()` prints it, without spaces, because results are compared as text. It
// must be defined before `ok`, whose initializer reads it.
const std::string ok_body = R"({"puuid":"abc"})";
const reply ok = reply::json(ok_body);

// Where a failure is final, the trailing `ok` is bait: a wrong retry would return its body instead
// of "none". The pauses are 300 ms, then 600 ms, and a numeric Retry-After on a 429 can only
// lengthen them: "1" gives 1000 ms, "0" leaves 300 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, RiotRetries,
    testing::Values(
        retry_case{"ok_at_once", {ok}, ok_body, {}},
        retry_case{"rate_limited_three_times", {status(429)}, "none", {300ms, 600ms}},
        retry_case{"unavailable_then_ok", {status(503), ok}, ok_body, {300ms}},
        retry_case{"two_server_errors_then_ok", {status(500), status(502), ok}, ok_body, {300ms, 600ms}},
        retry_case{"not_found_once", {status(404), ok}, "none", {}},
        retry_case{"forbidden_once", {status(403), ok}, "none", {}},
        retry_case{"unauthorized_once", {status(401), ok}, "none", {}},
        retry_case{"not_json_is_final", {reply::text("<html>busy</html>"), ok}, "none", {}},
        retry_case{"empty_body_is_final", {reply::json(""), ok}, "none", {}},
        retry_case{"retry_after_longer_than_the_pause", {status(429, "1"), ok}, ok_body, {1000ms}},
        retry_case{
            "retry_after_shorter_than_the_pause", {status(429, "0"), status(429, "0"), ok}, ok_body, {300ms, 600ms}},
        retry_case{"retry_after_beyond_ten_seconds_gives_up", {status(429, "120"), ok}, "none", {}},
        retry_case{"retry_after_eleven_seconds_gives_up", {status(429, "11"), ok}, "none", {}},
        retry_case{
            "retry_after_as_a_date_is_ignored", {status(429, "Wed, 21 Oct 2015 07:28:00 GMT"), ok}, ok_body, {300ms}},
        retry_case{"retry_after_on_a_server_error_is_ignored", {status(503, "120"), ok}, ok_body, {300ms}}),
    [](const testing::TestParamInfo<retry_case>& i) { return std::string(i.param.name); });

// ---- failures of the exchange itself ----

TEST_F(RiotRequests, AStalledOrBrokenExchangeEndsWithoutRetry) {
  reply cut = reply::json(R"({"puuid":"abcdefghijklmnopqrstuvwxyz"})");
  cut.how = reply::kind::close_mid_body;
  riot.answer("/kr/silent", reply::stay_silent());
  riot.answer("/kr/cut", cut);
  const auto client = make_client();
  EXPECT_EQ(run_async(answer_of(client, url("/cut"))), "none");

  endpoints.riot_timeout = 300ms;  // the whole exchange's budget, for the silent one only
  const auto timed = make_client();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run_async(answer_of(timed, url("/silent"))), "none");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
  EXPECT_EQ(riot.count("/kr/silent"), 1u);
  EXPECT_EQ(riot.count("/kr/cut"), 1u);
}

// An answer is kept up to 4 MB; a longer one is a failure, not retried.
TEST_F(RiotRequests, AnAnswerOverFourMegabytesIsAFailure) {
  const std::size_t cap = byok::riot::RiotClient::max_answer;
  EXPECT_EQ(cap, 4u << 20);
  // Two quotes and cap - 2 letters make exactly 4194304 bytes. The longer answer adds one trailing
  // space, which is still valid JSON, so only its size can make it fail.
  const std::string quoted_at_cap = "\"" + std::string(cap - 2, 'a') + "\"";
  riot.answer("/kr/at-cap", reply::json(quoted_at_cap));
  riot.answer("/kr/over-cap", reply::json(quoted_at_cap + " "));
  const auto client = make_client();
  EXPECT_EQ(run_async(answer_of(client, url("/at-cap"))), quoted_at_cap);
  EXPECT_EQ(run_async(answer_of(client, url("/over-cap"))), "none");
  EXPECT_EQ(riot.requests().size(), 2u);
}

TEST_F(RiotRequests, AConnectTimeOutEndsTheRequestWithoutRetry) {
  test_support::fake_http_server plain(test_support::fake_http_server::tls::none);  // never answers a TLS hello
  // Both `url()` and `make_client()` read `endpoints`, so the address is replaced before either is
  // called. The TCP connection opens but the handshake gets no answer, so the connect timeout has
  // to cover TLS as well.
  endpoints.riot = "https://127.0.0.1:" + std::to_string(plain.port()) + "/{route}";
  endpoints.riot_connect_timeout = 200ms;
  const auto client = make_client();
  EXPECT_EQ(run_async(answer_of(client, url("/thing"))), "none");
  EXPECT_EQ(plain.connections(), 1u);
}

// ---- abort ----

TEST_F(RiotRequests, AnAbortWhileAPermitIsHeldGivesThePermitBack) {
  riot.answer("/kr/hang", reply::stay_silent());
  riot.answer("/kr/quick", ok);
  const auto client = make_client();

  std::vector<runtime::task_handle<std::string>> hanging;
  for (int i = 0; i < 10; ++i) hanging.push_back(runtime::spawn(io.executor(), answer_of(client, url("/hang"))));
  // Ten arrivals prove that the permits are taken before the eleventh request is spawned; without
  // this wait it could slip in ahead of one of them.
  ASSERT_TRUE(riot.wait_for_requests(10, 5s));

  auto quick = runtime::spawn(io.executor(), answer_of(client, url("/quick")));
  EXPECT_FALSE(riot.wait_for_requests(11, 300ms)) << "every permit is taken, so the eleventh must wait";
  hanging[3].abort();
  EXPECT_TRUE(riot.wait_for_requests(11, 5s)) << "the aborted request's permit lets it go";
  EXPECT_EQ(run_async(quick.join()).value_or("task failed"), ok_body);

  // The fourth task is aborted a second time and must still report `aborted`. Joining them here
  // also matters for lifetime, as the tasks refer to the local `client`.
  for (auto& h : hanging) h.abort();
  for (auto& h : hanging) EXPECT_EQ(run_async(h.join()).error(), runtime::task_error::aborted);
}

// ---- the program's client ----

TEST_F(RiotRequests, CreateTakesTheInstalledEndpointsClientAndLimiter) {
  wiring::services s;
  s.endpoints = endpoints;
  s.remote = std::make_shared<const http::client>(http);
  s.riot_limiter = std::make_shared<RiotLimiter>();
  test_support::installed_services installed(std::move(s));
  riot.answer("/kr/ping", ok);
  // `create` is passed neither endpoints nor an HTTP client, so the request can reach the fake
  // only through the installed services, which must be in place before this call.
  const auto client = RiotClient::create(riot.api_key(), "kr", 20);
  EXPECT_EQ(run_async(answer_of(client, url("/ping"))), ok_body);
}

}  // namespace
