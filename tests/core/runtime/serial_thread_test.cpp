/*
 * Tests a thread that runs posted jobs one at a time in order, and the helper that lets a
 * coroutine wait for a job on it. Destroying the object still runs the jobs already posted.
 * Settling waits only for jobs marked to finish at exit, while waiting for idle covers the others
 * too.
 */
#include "runtime/serial_thread.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/async.hpp"

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(SerialThread, RunsItsJobsOneAtATimeInTheOrderPosted) {
  // Needs no lock: one job at a time appends to it, and the test reads it after the destructor has
  // finished the jobs.
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  {
    runtime::serial_thread t;
    for (int i = 0; i < 50; ++i)
      t.post([&, i] {
        // The increment yields the old value, so anything but 0 means that another job is still
        // inside.
        if (running++ != 0) overlapped = true;
        std::this_thread::yield();
        order.push_back(i);
        --running;
      });
  }  // the destructor runs what was posted
  EXPECT_FALSE(overlapped);
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

// A job that hangs holds up the jobs behind it, and nobody else. Settling,
// at exit, waits for the jobs that must finish, up to its deadline, and for
// no other.
TEST(SerialThread, SettlingWaitsOnlyForWhatMustFinishAndNotPastItsDeadline) {
  runtime::serial_thread t;
  std::promise<void> release;
  t.post([hang = release.get_future().share()] { hang.wait(); });
  const auto asked = steady_clock::now();
  EXPECT_TRUE(t.settle(asked + 30s)) << "nothing there must finish";
  EXPECT_LT(steady_clock::now() - asked, 10s);
  // The hanging job still occupies the thread, so the quick success above did not come from an
  // empty queue.
  EXPECT_FALSE(t.idle());

  std::atomic<bool> written{false};
  // This job must finish but is stuck behind the hanging one, so the settle below uses up its 200
  // ms and reports false.
  t.post([&] { written = true; }, runtime::at_exit::finish);
  EXPECT_FALSE(t.settle(steady_clock::now() + 200ms));
  EXPECT_FALSE(written);
  release.set_value();
  EXPECT_TRUE(t.settle(steady_clock::now() + 10s));
  EXPECT_TRUE(written);
  EXPECT_TRUE(t.wait_idle(steady_clock::now() + 10s));
}

TEST(RunOn, ResumesTheCallerWithTheJobsResultOrException) {
  runtime::serial_thread t;
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(test_support::run_async(runtime::run_on(t, [] { return std::this_thread::get_id(); })), caller);
  int runs = 0;
  // Covers a job without a result: the caller resumes after it has run exactly once.
  test_support::run_async(runtime::run_on(t, [&runs] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(test_support::run_async(runtime::run_on(t, []() -> int { throw std::runtime_error("boom"); })),
               std::runtime_error);
  EXPECT_TRUE(t.settle(steady_clock::now() + 10s));
}

}  // namespace
