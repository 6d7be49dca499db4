#include "byok/riot_limiter.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/task.hpp"
#include "support/async.hpp"

namespace {

using namespace std::chrono_literals;
using byok::riot::RiotLimiter;
using runtime::awaitable;
using runtime::clock;

// When a request that holds its permit for `hold` was allowed to start.
awaitable<clock::time_point> start_of(RiotLimiter& limiter, clock::duration hold = {}) {
  auto p = co_await limiter.acquire();
  if (hold > clock::duration{}) co_await runtime::sleep_for(hold);
  co_return p.started();
}

TEST(RiotLimiter, TheFirstStartIsImmediateAndLaterOnesAre67msApart) {
  auto run = []() -> awaitable<void> {
    const auto created = clock::now();
    RiotLimiter limiter;
    std::vector<clock::time_point> starts;
    for (int i = 0; i < 5; ++i) {
      auto p = co_await limiter.acquire();  // dropped at once: only the spacing holds the next one back
      starts.push_back(p.started());
    }
    // The lower bounds are the limiter's promise; the upper ones only catch
    // a limiter that waits for far more than the spacing (a busy machine
    // wakes a timer late, by up to a good part of a second).
    EXPECT_LT(starts[0] - created, 1s);
    for (std::size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GE(starts[i] - starts[i - 1], 67ms) << "start " << i;
      EXPECT_LT(starts[i] - starts[i - 1], 1s) << "start " << i;
    }
  };
  test_support::run_async(run());
}

TEST(RiotLimiter, AnEleventhRequestWaitsForAPermitNotOnlyForTheSpacing) {
  auto run = []() -> awaitable<void> {
    RiotLimiter limiter;
    std::vector<RiotLimiter::permit> held;
    for (int i = 0; i < 10; ++i) held.push_back(co_await limiter.acquire());

    auto eleventh = runtime::spawn(co_await asio::this_coro::executor, start_of(limiter));
    co_await runtime::sleep_for(200ms);  // three spacings: only the permit can hold it back
    EXPECT_FALSE(eleventh.finished());

    const auto released = clock::now();
    held.pop_back();
    auto started = co_await eleventh.join();
    EXPECT_TRUE(started);
    EXPECT_GE(started.value_or(clock::time_point{}), released);
  };
  test_support::run_async(run());
}

TEST(RiotLimiter, StartsStaySpacedWhenManyWaitAtOnce) {
  auto run = []() -> awaitable<void> {
    RiotLimiter limiter({.permits = 3, .spacing = 20ms});
    std::vector<awaitable<clock::time_point>> all;
    for (int i = 0; i < 12; ++i) all.push_back(start_of(limiter, 5ms));
    auto starts = co_await runtime::await_all(std::move(all));
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 20ms) << "start " << i;
  };
  test_support::run_async(run());
}

}  // namespace
