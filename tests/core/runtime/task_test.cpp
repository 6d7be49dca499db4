/*
 * Tests spawned tasks and their handles: where an abort takes effect, what join reports, and how
 * an escaping exception is told apart from an abort. A join gives either the value or an error
 * saying aborted or failed. Tests with long sleeps abort the task and check that the join returns
 * much sooner than the sleep would end. The first test uses a local io_context, so that nothing
 * runs at the same time as the abort.
 */
#include "runtime/task.hpp"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"
#include "support/async.hpp"

namespace {

using namespace std::chrono_literals;
using runtime::awaitable;
using runtime::task_error;

awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

TEST(Task, AbortLandsAtTheNextSuspensionPoint) {
  asio::io_context io;
  std::atomic<int> step = 0;
  auto body = [&]() -> awaitable<void> {
    step = 1;
    co_await yield();  // not cancellable: the abort arrives while it is pending
    step = 2;          // so this stretch still runs...
    co_await yield();  // ...and the task stops here
    step = 3;
  };
  auto h = runtime::spawn(io.get_executor(), body());
  // No other thread runs io, so spawning, aborting and running happen in a fixed order and the
  // step reached is the same each time.
  h.abort();
  io.run();
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(h.finished());
  auto r = test_support::run_async(h.join());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), task_error::aborted);
}

TEST(Task, AbortWakesATaskWaitingOnATimer) {
  std::atomic<bool> after_sleep = false;
  auto body = [&]() -> awaitable<void> {
    co_await runtime::sleep_for(30s);
    after_sleep = true;
  };
  auto h = runtime::spawn(runtime::executor(), body());
  auto start = std::chrono::steady_clock::now();
  h.abort();
  auto r = test_support::run_async(h.join());
  // The sleep would last 30 s, so a join within 5 s means that the abort cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), task_error::aborted);
  EXPECT_FALSE(after_sleep);
}

TEST(Task, JoinGivesTheValueAndAbortAfterTheEndIsHarmless) {
  auto h = runtime::spawn(runtime::executor(), []() -> awaitable<int> {
    co_await runtime::sleep_for(1ms);
    co_return 42;
  }());
  auto first = test_support::run_async(h.join());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 42);
  // The task has already ended with 42. Neither abort may turn that into an error, and a second
  // join still finds the value.
  h.abort();
  h.abort();
  auto again = test_support::run_async(h.join());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 42);
}

TEST(Task, AnEscapingExceptionEndsTheTaskAsFailed) {
  auto h = runtime::spawn(runtime::executor(), []() -> awaitable<void> {
    co_await runtime::sleep_for(1ms);
    throw std::runtime_error("bug");
  }());
  // The join does not rethrow the exception. It reports a failure, distinct from the aborted
  // result.
  auto r = test_support::run_async(h.join());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), task_error::failed);
}

TEST(Task, AbortReachesNestedCoroutines) {
  std::atomic<bool> inner_done = false;
  auto inner = [&]() -> awaitable<void> {
    co_await runtime::sleep_for(30s);
    inner_done = true;
  };
  auto outer = [&]() -> awaitable<void> { co_await inner(); };
  auto h = runtime::spawn(runtime::executor(), outer());
  // The pause gives the task time to reach the inner sleep, so that the abort has to travel
  // through the outer coroutine.
  test_support::run_async([]() -> awaitable<void> { co_await runtime::sleep_for(10ms); }());
  h.abort();
  auto r = test_support::run_async(h.join());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), task_error::aborted);
  EXPECT_FALSE(inner_done);
}

}  // namespace
