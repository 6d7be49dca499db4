/*
 * Runs the login, logout, balance and checkout commands against a fake backend and checks both the
 * answer each one gives and the requests that arrived. The Account fixture ties a memory store, an
 * I/O thread, the fake and the installed services together; the commands find the backend address,
 * the HTTP client and the session through those services. A test prepares the reply, the token
 * and, where needed, another address or time-out, then runs the command to its end with run_async
 * and looks at the store, the session and the fake's request log. Tables of rows carry the many
 * possible replies, with an outcome for what each should give.
 */
#include "commands/account.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/account.hpp"
#include "backend/session.hpp"
#include "commands/keys.hpp"
#include "http/client.hpp"
#include "settings/secure_store.hpp"
#include "support/async.hpp"
#include "support/fake_backend.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::fake_backend;
using test_support::reply;
using test_support::run_async;

// The paths come from the code under test, so the fake's routes follow them when they change and
// no test here pins their text.
constexpr std::string_view request_code = backend::account::request_code_path;
constexpr std::string_view verify = backend::account::verify_path;
constexpr std::string_view logout_path = backend::account::logout_path;
constexpr std::string_view me = backend::account::me_path;
constexpr std::string_view checkout = backend::account::checkout_path;

// A memory store that can be told to refuse writes.
class refusing_store : public secure_store::memory_store {
 public:
  // The refusal comes before the base class is reached, so an entry written earlier stays as it
  // was and can still be read.
  util::expected<void, secure_store::store_error> write(std::string_view entry, std::string_view secret) override {
    if (refuse_writes) return util::unexpected(secure_store::store_error{false, "keyring is locked"});
    return memory_store::write(entry, secret);
  }
  // Off at first, because log_in has to get its token into the store before a test turns refusal
  // on.
  bool refuse_writes = false;
};

// The reason is used only for codes other than 200; a 200 keeps what reply::json sets. A row that
// names no reason sends the word "Status", which must not turn up in an expected rejection.
reply status(int code, std::string body, std::string reason = "Status") {
  reply r = code == 200 ? reply::json(std::move(body)) : reply::json(std::move(body), code);
  if (code != 200) r.reason = std::move(reason);
  return r;
}

// An error whose body is no JSON, so no message can be taken from it. Assigning the headers
// replaces whatever reply::text had put there and leaves the HTML content type as the one entry.
reply html_500() {
  reply r = reply::text("<html><body>Internal Server Error</body></html>", 500);
  r.headers = {{"Content-Type", "text/html"}};
  r.reason = "Internal Server Error";
  return r;
}

// The backend fake with the account routes (the login calls take no
// credential, the others the Bearer token), installed as the backend of
// the endpoints, and a session store over a memory store. The login and
// logout time-outs are long enough for a busy machine; only the tests of a
// time-out make them short.
class Account : public testing::Test {
 protected:
  // These are the default answers: a verify that succeeds with "tok-new", a balance of 1200, a
  // checkout path. A test that needs another answer replaces it with serve() and leaves the other
  // routes alone.
  Account() {
    backend_.route(
        request_code, [](const auto&) { return status(204, ""); }, fake_backend::auth::none);
    backend_.route(
        verify, [](const auto&) { return reply::json(R"({"sessionToken":"tok-new","isNewAccount":true})"); },
        fake_backend::auth::none);
    backend_.route(logout_path, [](const auto&) { return reply::json("{}"); });
    backend_.route(me, [](const auto&) { return reply::json(R"({"credits":1200})"); });
    backend_.route(checkout, [](const auto&) { return reply::json(R"({"checkoutUrl":"/pay/x"})"); });
    install(backend_.base_url());
  }

  // Sets up the services for one address and one time-out, used for login and logout alike. The
  // old set is released before the new one is built, so two are never installed at once. Each call
  // makes a new token_store but hands it the same store_, so a token stored before install is
  // still there afterwards, while nothing the earlier session held in memory is carried over.
  void install(std::string base, std::chrono::milliseconds timeouts = 30s) {
    installed_.reset();
    wiring::services s;
    s.endpoints.backend = std::move(base);
    s.endpoints.login_timeout = timeouts;
    s.endpoints.logout_timeout = timeouts;
    // The client is given the test certificate authority as its trust anchor and runs on io_'s
    // executor, so io_ has to live longer than the services that hold the client.
    s.remote = std::make_shared<const http::client>(
        *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem)));
    s.credentials = store_;
    s.session = std::make_shared<backend::session::token_store>(store_);
    installed_.emplace(std::move(s));
  }

  // Writes to the store directly, past the session, so tests call it before anything has read the
  // session token. The ASSERT leaves only this function when it fails; the calling test goes on.
  void log_in(std::string token = "session-token-1") { ASSERT_TRUE(store_->write("session_token", token)); }
  // Reads the store itself rather than the session's copy. A read that fails gives nullopt, so
  // this helper does not tell a failed read from a missing token.
  std::optional<std::string> stored() const {
    auto r = store_->read("session_token");
    return r ? std::optional<std::string>(*r) : std::nullopt;
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // installed services go before the fake backend, the I/O thread and the store they use, and all
  // four exist before the constructor's body calls install.
  std::shared_ptr<refusing_store> store_ = std::make_shared<refusing_store>();
  test_support::io_thread io_;
  fake_backend backend_;
  std::optional<test_support::installed_services> installed_;
};

// ---- request_login_code and verify_login_code --------------------------------

// What a call gives: null/true/false or the rejection, exactly or as a prefix
// followed by the HTTP client's own description.
struct outcome {
  std::optional<std::string> value;  // the answer's JSON
  std::string error;                 // the rejection text, when no value
  bool error_is_prefix = false;

  static outcome ok(std::string json) { return {std::move(json), {}, false}; }
  static outcome rejects(std::string text) { return {std::nullopt, std::move(text), false}; }
  static outcome rejects_with_prefix(std::string prefix) { return {std::nullopt, std::move(prefix), true}; }
};

// Compares a command's result with a row's outcome. The caller passes the value already written as
// JSON, since T differs between commands; it is looked at only when the row expects a value. The
// ASSERTs keep error() from being read on a success, and a failed one returns to the test, which
// then carries on with its own checks.
template <class T>
void expect_outcome(const util::expected<T, std::string>& got, const outcome& want, std::string_view answer_json) {
  if (want.value) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(answer_json, *want.value);
  } else {
    ASSERT_FALSE(got);
    if (want.error_is_prefix) {
      EXPECT_TRUE(got.error().starts_with(want.error)) << got.error();
      // A rejection that is the bare prefix would satisfy starts_with, so the length must be
      // strictly greater to show that a cause was added.
      EXPECT_GT(got.error().size(), want.error.size()) << "the client's description follows";
    } else {
      EXPECT_EQ(got.error(), want.error);
    }
  }
}

// One reply serves both calls, yet a row holds two outcomes: request_login_code accepts a success
// whatever its body, while verify_login_code must also read the token and the flag from it.
// NoContent shows the difference, as the 204 satisfies the first and fails the second with a parse
// error.
struct login_row {
  const char* name;
  reply answer;
  outcome request_code;               // what request_login_code gives
  outcome verify;                     // what verify_login_code gives
  std::optional<std::string> stored;  // the token afterwards (the earlier one is "old")
};
// GoogleTest finds this overload by argument type and prints the row's name in a failure message;
// without it the struct would be shown as raw bytes.
void PrintTo(const login_row& row, std::ostream* os) { *os << row.name; }

class LoginAnswers : public Account, public testing::WithParamInterface<login_row> {};

TEST_P(LoginAnswers, RequestCodeAndVerifyAnswer) {
  const auto& row = GetParam();
  // The silent row makes both calls wait for the time-out, which at the fixture's 30 s would take
  // a minute. This has to come before the commands run, as they use the services installed at that
  // time.
  if (row.answer.how == reply::kind::silent) install(backend_.base_url(), 300ms);
  backend_.serve(request_code, row.answer);
  backend_.serve(verify, row.answer);
  log_in("old");

  auto sent = run_async(commands::request_login_code("a@b.c"));
  expect_outcome(sent, row.request_code, "null");
  EXPECT_EQ(stored(), "old") << "asking for a code touches no token";

  auto verified = run_async(commands::verify_login_code("a@b.c", "123456"));
  // The bool is spelled as JSON to match the row. On a rejection there is no value to spell, and
  // expect_outcome then never compares the empty text.
  expect_outcome(verified, row.verify, verified ? (*verified ? "true" : "false") : "");
  EXPECT_EQ(stored(), row.stored);
  EXPECT_EQ(backend::session::get_session_token(), row.stored) << "the cached copy follows the store";
}

// Starts the rejection of a successful reply whose body does not have the expected form. The rows
// add the detail after it, so the full wording is compared, not only the prefix.
const std::string decode = "error decoding response body: ";

// The token and the flag may come as an object with its keys in either order or as an array of
// exactly two, token first. Other keys are ignored, and " tok " is stored with its spaces.
// MissingFlag carries "tok-4" but leaves "old" in place, so nothing may be written before the
// whole body has been accepted. For error replies, a message that is text is passed on as it
// stands, even when empty; a missing or numeric one, or a body of another shape, gives the fixed
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginAnswers,
    testing::Values(
        login_row{"NoContent", status(204, ""), outcome::ok("null"),
                  outcome::rejects(decode + "parse error at line 1, column 1: syntax error while parsing value - "
                                            "unexpected end of input; expected '[', '{', or a literal"),
                  "old"},
        login_row{"SuccessWithExtraKey",
                  status(200, R"({"sessionToken":" tok ","isNewAccount":false,"plan":{"tier":1}})"),
                  outcome::ok("null"), outcome::ok("false"), " tok "},
        login_row{"NewAccount", status(200, R"({"isNewAccount":true,"sessionToken":"tok-2"})"), outcome::ok("null"),
                  outcome::ok("true"), "tok-2"},
        login_row{"ArrayForm", status(200, R"(["tok-3",true])"), outcome::ok("null"), outcome::ok("true"), "tok-3"},
        login_row{"MissingFlag", status(200, R"({"sessionToken":"tok-4"})"), outcome::ok("null"),
                  outcome::rejects(decode + "missing field `isNewAccount`"), "old"},
        login_row{"ShortArray", status(200, R"(["tok-4"])"), outcome::ok("null"),
                  outcome::rejects(decode + "missing field `isNewAccount`"), "old"},
        login_row{"RepeatedToken",
                  status(200, R"({"sessionToken":"tok-5","sessionToken":"tok-6","isNewAccount":true})"),
                  outcome::ok("null"), outcome::rejects(decode + "duplicate field `sessionToken`"), "old"},
        login_row{"FlagAsText", status(200, R"({"sessionToken":"tok-7","isNewAccount":"false"})"), outcome::ok("null"),
                  outcome::rejects(decode + "invalid type: string \"false\", expected a boolean"), "old"},
        login_row{"TooLongArray", status(200, R"(["tok-8",true,1])"), outcome::ok("null"),
                  outcome::rejects(decode + "invalid length 3, expected fewer elements in array"), "old"},
        login_row{"RateLimited", status(429, R"({"message":"잠시 후 다시 시도해주세요."})", "Too Many Requests"),
                  outcome::rejects("잠시 후 다시 시도해주세요."), outcome::rejects("잠시 후 다시 시도해주세요."),
                  "old"},
        login_row{"EmptyMessage", status(429, R"({"message":""})", "Too Many Requests"), outcome::rejects(""),
                  outcome::rejects(""), "old"},
        login_row{"WrongCode", status(401, R"({"message":"인증코드가 올바르지 않습니다."})", "Unauthorized"),
                  outcome::rejects("인증코드가 올바르지 않습니다."), outcome::rejects("인증코드가 올바르지 않습니다."),
                  "old"},
        login_row{"HtmlServerError", html_500(), outcome::rejects("요청 실패"), outcome::rejects("요청 실패"), "old"},
        login_row{"ErrorAsArray", status(400, R"(["message"])"), outcome::rejects("요청 실패"),
                  outcome::rejects("요청 실패"), "old"},
        login_row{"NumericMessage", status(400, R"({"message":42})"), outcome::rejects("요청 실패"),
                  outcome::rejects("요청 실패"), "old"},
        login_row{"SilentPastTheTimeOut", reply::stay_silent(), outcome::rejects_with_prefix("코드 요청 실패: "),
                  outcome::rejects_with_prefix("인증 실패: "), "old"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Account, LoginRequestsCarryTheExactBodiesAndNoCredential) {
  // A token is stored first so that the missing Authorization header below means the calls leave
  // it out, not that there was none to send.
  log_in();
  ASSERT_TRUE(run_async(commands::request_login_code(" a@b.c ")));
  ASSERT_TRUE(run_async(commands::verify_login_code("a@b.c", "0042")));
  const auto asked = backend_.requests(request_code);
  const auto verified = backend_.requests(verify);
  // The sizes are asserted, not merely expected, because the lines below index these lists.
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].body, R"({"email":" a@b.c "})") << "sent as given: the page trims";
  // The code travels as text: "0042" keeps its leading zeros, which a number would lose. It is the
  // second argument of the call but comes first here, since "code" sorts before "email".
  EXPECT_EQ(verified[0].body, R"({"code":"0042","email":"a@b.c"})") << "keys in ascending order";
  for (const auto& r : {asked[0], verified[0]}) {
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.header("Authorization"));
  }
}

// A success is answered on its status: a body that stalls after the head
// keeps no one waiting for the time-out.
TEST_F(Account, RequestCodeAnswersOnTheHeadOfASuccess) {
  // The time-out is twice the 30 s limit checked below, so a call that waits for the stalled body
  // cannot pass. With the fixture's own 30 s the two cases would be too close to tell apart.
  install(backend_.base_url(), 60s);
  reply stalled = status(200, R"({"sent":true,"note":"the rest of this never comes"})");
  stalled.how = reply::kind::stall_mid_body;
  backend_.serve(request_code, stalled);
  const auto start = std::chrono::steady_clock::now();
  auto sent = run_async(commands::request_login_code("a@b.c"));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "answered at the head, not at the 60 s time-out";
  EXPECT_EQ(backend_.requests(request_code).size(), 1u);
}

TEST_F(Account, AStoreThatRefusesTheTokenKeepsTheEarlierOne) {
  log_in("old");
  // Reads the token once before the refusal, so the last check is made on a session that has
  // already given out "old". The fake's default reply offers "tok-new", which must not take its
  // place.
  ASSERT_EQ(backend::session::get_session_token(), "old");
  store_->refuse_writes = true;
  auto verified = run_async(commands::verify_login_code("a@b.c", "123456"));
  ASSERT_FALSE(verified);
  // The store's own text reaches the caller with no prefix, unlike a failure of the HTTP client.
  EXPECT_EQ(verified.error(), "keyring is locked");
  EXPECT_EQ(backend::session::get_session_token(), "old");
}

TEST_F(Account, AnUnreachableBackendFailsWithThePrefix) {
  // Nothing is expected to listen on port 1 of the local machine, so the connection fails without
  // any outside network. Each of the two login commands has a prefix of its own, which is why both
  // are run.
  install("https://127.0.0.1:1");
  auto sent = run_async(commands::request_login_code("a@b.c"));
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("코드 요청 실패: ")) << sent.error();
  auto verified = run_async(commands::verify_login_code("a@b.c", "1"));
  ASSERT_FALSE(verified);
  EXPECT_TRUE(verified.error().starts_with("인증 실패: ")) << verified.error();
}

// ---- logout --------------------------------------------------------------------

struct logout_row {
  const char* name;
  std::optional<reply> answer;  // none: the backend cannot be reached
};
void PrintTo(const logout_row& row, std::ostream* os) { *os << row.name; }

class LogoutWhatever : public Account, public testing::WithParamInterface<logout_row> {};

// The session ends on this side whatever the backend does, within the
// logout time-out.
TEST_P(LogoutWhatever, TheTokenIsGone) {
  log_in();
  // The fixture's default token has to be the one the fake knows, because the logout route asks
  // for it and the header is compared with it below.
  ASSERT_EQ(backend::session::get_session_token(), backend_.token());
  // The presence of an answer is tested first, since the Unreachable row holds none to look into.
  const bool silent = GetParam().answer && GetParam().answer->how == reply::kind::silent;
  if (silent) install(backend_.base_url(), 300ms);
  if (GetParam().answer)
    backend_.serve(logout_path, *GetParam().answer);
  else
    install("https://127.0.0.1:1");
  const auto start = std::chrono::steady_clock::now();
  run_async(commands::logout());
  if (silent) {
    // The limit is fifty times the 300 ms time-out, which leaves room for a slow machine, and is
    // still half of the 30 s the fixture starts with.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "the logout time-out ends the wait";
  }
  // The end of the session is checked in three places: the store, the session and the status
  // command. A token left in the store alone would log the user in again as soon as a new
  // token_store read it.
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(backend::session::get_session_token(), std::nullopt);
  EXPECT_FALSE(commands::auth_status().run());
  if (GetParam().answer) {
    const auto sent = backend_.requests(logout_path);
    // Exactly one request is seen for an accepted, a failed and a silent logout alike, so neither
    // an error nor a time-out leads to a second try.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + backend_.token());
    EXPECT_EQ(sent[0].body, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Backend, LogoutWhatever,
                         testing::Values(logout_row{"Accepts", reply::json("{}")},
                                         logout_row{"ServerError", html_500()},
                                         logout_row{"SilentPastTheTimeOut", reply::stay_silent()},
                                         logout_row{"Unreachable", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Account, LogoutWithoutATokenSendsNothing) {
  run_async(commands::logout());
  EXPECT_TRUE(backend_.requests(logout_path).empty());
  EXPECT_EQ(stored(), std::nullopt);
}

// ---- backend_credit_balance -------------------------------------------------------

struct credits_row {
  const char* name;
  std::string body;
  // Compared as text, so each digit counts. Passing the largest row through a double would turn
  // 9223372036854775807 into 9223372036854775808 and fail.
  std::string balance;
};
void PrintTo(const credits_row& row, std::ostream* os) { *os << row.name; }

class CreditBalance : public Account, public testing::WithParamInterface<credits_row> {};

TEST_P(CreditBalance, OnlyAPlainSigned64BitIntegerCounts) {
  log_in();
  backend_.serve(me, reply::json(GetParam().body));
  auto got = run_async(commands::backend_credit_balance());
  // A body with no usable balance is still a success that reads "0"; only failures such as those
  // in AccountFailures reject.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->text, GetParam().balance);
}

// The rows sit on both edges of the range: 9223372036854775807 is kept, while one more gives "0",
// as does 18446744073709551616, which no unsigned 64-bit integer can hold either. The way a number
// is written counts as well as its value: 12.0 and 1E1 are whole, but their fraction or exponent
// makes them "0".
INSTANTIATE_TEST_SUITE_P(
    Answers, CreditBalance,
    testing::Values(credits_row{"Twelve", R"({"credits":12,"email":"a@b.c"})", "12"},
                    credits_row{"Negative", R"({"credits":-3})", "-3"},
                    credits_row{"Largest", R"({"credits":9223372036854775807})", "9223372036854775807"},
                    credits_row{"Smallest", R"({"credits":-9223372036854775808})", "-9223372036854775808"},
                    credits_row{"Fraction", R"({"credits":12.5})", "0"},
                    credits_row{"WholeFloat", R"({"credits":12.0})", "0"},
                    credits_row{"Exponent", R"({"credits":1e20})", "0"},
                    credits_row{"SmallExponent", R"({"credits":1E1})", "0"},
                    credits_row{"TwoToThe63", R"({"credits":9223372036854775808})", "0"},
                    credits_row{"BeyondUnsigned", R"({"credits":18446744073709551616})", "0"},
                    credits_row{"Text", R"({"credits":"12"})", "0"}, credits_row{"Null", R"({"credits":null})", "0"},
                    credits_row{"Missing", R"({"email":"a@b.c"})", "0"}, credits_row{"Array", "[12]", "0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Account, BalanceAsksTheAccountWithTheToken) {
  log_in();
  auto got = run_async(commands::backend_credit_balance());
  ASSERT_TRUE(got) << got.error();
  // This is the constructor's default answer for the route, as the test serves none of its own.
  EXPECT_EQ(got->text, "1200");
  const auto sent = backend_.requests(me);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + backend_.token());
}

// ---- create_checkout_url -------------------------------------------------------------

struct checkout_row {
  const char* name;
  std::string body;
  std::string path;  // what follows the base address
};
void PrintTo(const checkout_row& row, std::ostream* os) { *os << row.name; }

class CheckoutAddress : public Account, public testing::WithParamInterface<checkout_row> {};

// Only a plain path may follow the backend's address: anything that could
// name another host gives the base address alone.
TEST_P(CheckoutAddress, IsTheBaseFollowedByAPlainPathOnly) {
  log_in();
  backend_.serve(checkout, reply::json(GetParam().body));
  auto got = run_async(commands::create_checkout_url(5000));
  // A path that is turned down does not reject the call: the command succeeds with the base
  // address alone, which a row expresses with an empty path.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, backend_.base_url() + GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Answers, CheckoutAddress,
                         testing::Values(checkout_row{"Path", R"({"checkoutUrl":"/pay/x?order=1"})", "/pay/x?order=1"},
                                         checkout_row{"Root", R"({"checkoutUrl":"/"})", "/"},
                                         checkout_row{"AtInsideThePath", R"({"checkoutUrl":"/pay/a@b"})", "/pay/a@b"},
                                         checkout_row{"Null", R"({"checkoutUrl":null})", ""},
                                         checkout_row{"Missing", R"({"url":"/pay/x"})", ""},
                                         checkout_row{"Number", R"({"checkoutUrl":5})", ""},
                                         checkout_row{"NotAnObject", R"("/pay/x")", ""},
                                         checkout_row{"Empty", R"({"checkoutUrl":""})", ""},
                                         checkout_row{"UserInfo", R"({"checkoutUrl":"@evil.example/pay"})", ""},
                                         checkout_row{"OtherHost", R"({"checkoutUrl":"//evil.example/pay"})", ""},
                                         checkout_row{"BackslashHost", R"({"checkoutUrl":"/\\evil.example/pay"})", ""},
                                         checkout_row{"BackslashInPath", R"({"checkoutUrl":"/pay\\x"})", ""},
                                         checkout_row{"LongerHost", R"({"checkoutUrl":".evil.example/pay"})", ""},
                                         checkout_row{"Port", R"({"checkoutUrl":":8443/pay"})", ""},
                                         checkout_row{"LineBreak", R"({"checkoutUrl":"/\n/evil.example"})", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Account, CheckoutSendsTheAmountAsGiven) {
  log_in();
  // Zero and negative amounts go out too, as the command sets no lower limit. Each call ends
  // before the next begins, so the requests can be matched to the amounts by position.
  for (std::int64_t amount : {5000, 0, -1}) ASSERT_TRUE(run_async(commands::create_checkout_url(amount)));
  const auto sent = backend_.requests(checkout);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + backend_.token());
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"amountKrw":5000})");
  EXPECT_EQ(sent[1].body, R"({"amountKrw":0})");
  EXPECT_EQ(sent[2].body, R"({"amountKrw":-1})");
}

// ---- failures both account calls share -------------------------------------------

struct account_failure_row {
  const char* name;
  std::optional<reply> answer;  // none: no token is stored
  outcome result;
};
void PrintTo(const account_failure_row& row, std::ostream* os) { *os << row.name; }

class AccountFailures : public Account, public testing::WithParamInterface<account_failure_row> {};

TEST_P(AccountFailures, BalanceAndCheckoutRejectAlike) {
  const auto& row = GetParam();
  // A row without an answer also skips log_in, so both commands run with no token in the store.
  if (row.answer) {
    log_in();
    backend_.serve(me, *row.answer);
    backend_.serve(checkout, *row.answer);
  }
  // No row of this table expects a value, so the JSON text is never compared and can stay empty.
  expect_outcome(run_async(commands::backend_credit_balance()), row.result, "");
  expect_outcome(run_async(commands::create_checkout_url(5000)), row.result, "");
  if (!row.answer) {
    // No path is named here, so the check is not tied to the two account routes.
    EXPECT_TRUE(backend_.requests().empty()) << "nothing is sent without a token";
  }
}

// A success whose body cannot be read counts as a network error here. An error reply without a
// message names its status, where the login calls give a fixed text. The wording after the number
// comes from the code and not from the reply: the 529 is sent with the reason "Status" but is
// reported as unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, AccountFailures,
    testing::Values(
        account_failure_row{"NotLoggedIn", std::nullopt, outcome::rejects("로그인이 필요합니다")},
        account_failure_row{"SuccessNotJson", reply::text("<html>ok</html>"),
                            outcome::rejects_with_prefix("네트워크 오류: error decoding response body: ")},
        account_failure_row{"EmptySuccess", status(200, ""),
                            outcome::rejects_with_prefix("네트워크 오류: error decoding response body: ")},
        account_failure_row{"SessionExpired", status(401, R"({"message":"세션이 만료되었습니다."})", "Unauthorized"),
                            outcome::rejects("세션이 만료되었습니다.")},
        account_failure_row{"EmptyMessage", status(402, R"({"message":""})"), outcome::rejects("")},
        account_failure_row{"HtmlServerError", html_500(), outcome::rejects("서버 응답 500 Internal Server Error")},
        account_failure_row{"UnknownStatus", status(529, "{}"),
                            outcome::rejects("서버 응답 529 <unknown status code>")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Account, AnUnreachableBackendIsANetworkError) {
  log_in();
  // The token outlives this new install because it is kept in store_, so the commands get past the
  // login check and fail on the connection. Both use the same prefix, unlike the two login calls.
  install("https://127.0.0.1:1");
  auto balance = run_async(commands::backend_credit_balance());
  ASSERT_FALSE(balance);
  EXPECT_TRUE(balance.error().starts_with("네트워크 오류: ")) << balance.error();
  auto address = run_async(commands::create_checkout_url(5000));
  ASSERT_FALSE(address);
  EXPECT_TRUE(address.error().starts_with("네트워크 오류: ")) << address.error();
}

}  // namespace
