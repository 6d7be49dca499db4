/*
 * Runs commands::check_for_update against a fake backend on the loopback and checks what reaches
 * the page and what the native state keeps. The fixture installs services that point at the fake
 * and gives the application a recording page and an UpdateState; a test then sets the answer, runs
 * the check to its end and reads both records. A table covers good offers, malformed ones, bad
 * statuses and time-outs, and two separate tests cover the request itself and a backend that
 * cannot be reached.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/app_config.hpp"
#include "commands/update.hpp"
#include "http/client.hpp"
#include "app/events.hpp"
#include "support/async.hpp"
#include "support/fake_backend.hpp"
#include "support/recording_page.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::fake_backend;
using test_support::reply;
using test_support::run_async;

// The backend fake answering "/v1/version", installed with no delay and a
// short time-out; an application with a recording page and the update state.
class UpdateCheck : public testing::Test {
 protected:
  // The check receives only app_, so the page and the state have to be attached to it here. Both
  // stay shared with the fixture, which lets a test read what the check did to them.
  UpdateCheck() {
    backend_.route(
        commands::version_path, [](const auto&) { return reply::json(R"({"updateAvailable":false})"); },
        fake_backend::auth::none);
    install(0ms);
    app_.set_page_sink(page_);
    app_.manage(state_);
  }

  // The time-out is long enough for a busy machine, short only for the test
  // of a silent backend.
  void install(std::chrono::milliseconds delay, std::chrono::milliseconds timeout = 30s) {
    // The former services go before the new set is installed, so a test can call this again to
    // replace the times chosen by the constructor.
    installed_.reset();
    wiring::services s;
    s.endpoints.backend = backend_.base_url();
    s.endpoints.update_check_delay = delay;
    s.endpoints.update_check_timeout = timeout;
    s.remote = std::make_shared<const http::client>(
        *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem)));
    installed_.emplace(std::move(s));
  }

  // The payloads of "update-available".
  std::vector<std::string> announced() const {
    std::vector<std::string> out;
    for (const auto& e : page_->events())
      if (e.name == lib::event_names::update_available) out.push_back(e.payload);
    return out;
  }

  // Declared first and so destroyed last: the client in installed_ and app_ both use its executor.
  test_support::io_thread io_;
  fake_backend backend_;
  std::optional<test_support::installed_services> installed_;
  lib::app_handle app_{io_.executor()};
  std::shared_ptr<test_support::recording_page> page_ = std::make_shared<test_support::recording_page>();
  std::shared_ptr<commands::UpdateState> state_ = std::make_shared<commands::UpdateState>();
};

struct answer_row {
  const char* name;
  reply answer;
  std::optional<std::string> payload;  // of "update-available", none: nothing is announced
};
// Lets gtest print the row's name in a failure message instead of the bytes of the struct.
void PrintTo(const answer_row& row, std::ostream* os) { *os << row.name; }

class UpdateAnswers : public UpdateCheck, public testing::WithParamInterface<answer_row> {};

TEST_P(UpdateAnswers, AnnounceOnlyAnOfferedUpdate) {
  // The rows of a late or silent backend are the tests of the time-out.
  if (GetParam().answer.how == reply::kind::silent || GetParam().answer.delay > 0ms) install(0ms, 300ms);
  backend_.serve(commands::version_path, GetParam().answer);
  run_async(commands::check_for_update(app_));
  const auto kept = state_->announced();
  if (GetParam().payload) {
    EXPECT_EQ(announced(), std::vector<std::string>{*GetParam().payload});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->serialize(), *GetParam().payload) << "the native side keeps what it announced";
  } else {
    // Looks at events of every name, so an error event would fail the row as well.
    EXPECT_TRUE(page_->events().empty()) << "every failure is silent";
    EXPECT_FALSE(kept);
  }
}

// The reason text fits 304 and 500 only; any other code would be sent with the words of a 500.
reply with_status(int code, std::string body) {
  reply r = reply::json(std::move(body), code);
  r.reason = code == 304 ? "Not Modified" : "Internal Server Error";
  return r;
}

reply slow(std::string body) {
  reply r = reply::json(std::move(body));
  r.delay = 3s;  // well past the 300 ms time-out
  return r;
}

// A complete offer, so that a row sending it with a bad status or too late can be silent for that
// reason alone.
const std::string offer = R"({"updateAvailable":true,"downloadUrl":"https://cdn.varno.lol/v/varnolol_1.1.0.deb"})";
// A missing version becomes empty text, a missing digest or missing notes become null, and a
// missing force flag becomes false.
const std::string bare_payload =
    R"({"latest":"","downloadUrl":"https://cdn.varno.lol/v/varnolol_1.1.0.deb","sha256":null,"releaseNotes":null,)"
    R"("forceUpdate":false})";

// An offer needs a JSON true and a non-empty text address; "true" and 1 do not count as the flag.
// Optional fields of a wrong kind are treated as absent, so a latest of 110 becomes empty text and
// a sha256 of 7 becomes null, while an empty sha256 stays empty text. The payload has its own
// field order and drops unknown fields such as size.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateAnswers,
    testing::Values(
        answer_row{"OnlyFlagAndAddress", reply::json(offer), bare_payload},
        answer_row{"EverythingInAnyOrder",
                   reply::json(R"({"forceUpdate":true,"releaseNotes":"버그 수정","sha256":"ABC123","latest":"1.1.0",)"
                               R"("downloadUrl":"https://cdn.varno.lol/a.deb","updateAvailable":true,"size":5})"),
                   R"({"latest":"1.1.0","downloadUrl":"https://cdn.varno.lol/a.deb","sha256":"ABC123",)"
                   R"("releaseNotes":"버그 수정","forceUpdate":true})"},
        answer_row{"EmptyDigestIsKept",
                   reply::json(R"({"updateAvailable":true,"downloadUrl":"https://cdn.varno.lol/a.deb","sha256":""})"),
                   R"({"latest":"","downloadUrl":"https://cdn.varno.lol/a.deb","sha256":"","releaseNotes":null,)"
                   R"("forceUpdate":false})"},
        answer_row{"WrongKindsAreAbsent",
                   reply::json(R"({"updateAvailable":true,"downloadUrl":"https://cdn.varno.lol/a.deb","latest":110,)"
                               R"("sha256":7,"releaseNotes":["a"],"forceUpdate":1})"),
                   R"({"latest":"","downloadUrl":"https://cdn.varno.lol/a.deb","sha256":null,"releaseNotes":null,)"
                   R"("forceUpdate":false})"},
        answer_row{"ForceAsText",
                   reply::json(R"({"updateAvailable":true,"downloadUrl":"https://cdn.varno.lol/a.deb",)"
                               R"("forceUpdate":"true"})"),
                   R"({"latest":"","downloadUrl":"https://cdn.varno.lol/a.deb","sha256":null,"releaseNotes":null,)"
                   R"("forceUpdate":false})"},
        answer_row{"NoUpdate", reply::json(R"({"updateAvailable":false,"downloadUrl":"https://cdn.varno.lol/a.deb"})"),
                   std::nullopt},
        answer_row{"FlagAsText", reply::json(R"({"updateAvailable":"true","downloadUrl":"https://cdn.varno.lol/a"})"),
                   std::nullopt},
        answer_row{"FlagAsOne", reply::json(R"({"updateAvailable":1,"downloadUrl":"https://cdn.varno.lol/a"})"),
                   std::nullopt},
        answer_row{"EmptyAddress", reply::json(R"({"updateAvailable":true,"downloadUrl":""})"), std::nullopt},
        answer_row{"AddressNotText", reply::json(R"({"updateAvailable":true,"downloadUrl":5})"), std::nullopt},
        answer_row{"NoAddress", reply::json(R"({"updateAvailable":true})"), std::nullopt},
        answer_row{"NotAnObject", reply::json(R"([true,"https://cdn.varno.lol/a.deb"])"), std::nullopt},
        answer_row{"NotModified", with_status(304, offer), std::nullopt},
        answer_row{"ServerError", with_status(500, offer), std::nullopt},
        answer_row{"EmptySuccess", reply::json(""), std::nullopt},
        answer_row{"NotJson", reply::text("<html>update</html>"), std::nullopt},
        answer_row{"SlowerThanTheTimeOut", slow(offer), std::nullopt},
        answer_row{"Silent", reply::stay_silent(), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateCheck, AsksOnceAfterTheDelayWithThisBuildsPlatformAndVersion) {
  install(200ms);
  // Only the lower bound is checked, since a busy machine may take longer; the steady clock is not
  // moved by changes of the wall time.
  const auto start = std::chrono::steady_clock::now();
  run_async(commands::check_for_update(app_));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  const auto sent = backend_.requests(commands::version_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "platform=linux&current=" + std::string(app_config::version));
  EXPECT_EQ(sent[0].body, "");
  EXPECT_FALSE(sent[0].header("Authorization"));
}

TEST_F(UpdateCheck, AnUnreachableBackendIsSilent) {
  installed_.reset();
  wiring::services s;
  // Nothing is expected to listen on port 1, so the connection itself fails. The client therefore
  // needs no test authority as its trust.
  s.endpoints.backend = "https://127.0.0.1:1";
  s.endpoints.update_check_delay = 0ms;
  s.remote = std::make_shared<const http::client>(*http::client::create(io_.executor()));
  installed_.emplace(std::move(s));
  run_async(commands::check_for_update(app_));
  EXPECT_TRUE(page_->events().empty());
}

}  // namespace
