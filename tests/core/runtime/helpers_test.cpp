/*
 * Checks the helpers that coroutines use to combine work: awaiting many operations together,
 * bounding one by a time limit, and moving a blocking job to another thread. Plain tests hand a
 * coroutine to run_async and compare what comes back. The abort tests spawn on the shared runtime
 * executor instead, abort through the handle, and then join to learn how the task ended. Time
 * limits in the checks are far wider than the sleeps they judge, so that a slow machine does not
 * fail them.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"

namespace {

using namespace std::chrono_literals;
using runtime::awaitable;

// Both parameters are taken by value, so they live in the coroutine frame and stay valid however
// long the sleep lasts.
awaitable<int> after(std::chrono::milliseconds d, int v) {
  co_await runtime::sleep_for(d);
  co_return v;
}

TEST(AwaitAll, KeepsInputOrderWhateverTheFinishingOrder) {
  auto r = test_support::run_async([]() -> awaitable<std::vector<int>> {
    std::vector<awaitable<int>> ops;
    // The sleeps end in the order 2, 3, 1, so a result built in finishing order would differ from
    // the expected 1, 2, 3.
    ops.push_back(after(60ms, 1));
    ops.push_back(after(1ms, 2));
    ops.push_back(after(30ms, 3));
    co_return co_await runtime::await_all(std::move(ops));
  }());
  EXPECT_EQ(r, (std::vector<int>{1, 2, 3}));
}

TEST(AwaitAll, RunsConcurrently) {
  auto start = std::chrono::steady_clock::now();
  test_support::run_async([]() -> awaitable<std::vector<int>> {
    std::vector<awaitable<int>> ops;
    for (int i = 0; i < 10; ++i) ops.push_back(after(100ms, i));
    co_return co_await runtime::await_all(std::move(ops));
  }());
  // Ten sleeps of 100 ms one after another would take at least 1 s, so finishing under 600 ms
  // shows that they overlapped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
}

TEST(AwaitAll, RethrowsAFailure) {
  auto fails = []() -> awaitable<int> {
    co_await runtime::sleep_for(1ms);
    throw std::runtime_error("boom");
  };
  std::vector<awaitable<int>> ops;
  // This operation is still asleep when the other one throws at about 1 ms, so the failure is not
  // simply the last thing to happen.
  ops.push_back(after(5ms, 1));
  ops.push_back(fails());
  EXPECT_THROW(test_support::run_async(runtime::await_all(std::move(ops))), std::runtime_error);
}

TEST(WithTimeout, GivesTheValueInTimeAndNothingAfterIt) {
  auto fast = test_support::run_async(runtime::with_timeout(after(1ms, 7), 2s));
  EXPECT_EQ(fast, 7);
  auto start = std::chrono::steady_clock::now();
  // The operation would need 30 s. An empty result in under 5 s shows that the limit of 50 ms
  // ended the wait.
  auto slow = test_support::run_async(runtime::with_timeout(after(30s, 7), 50ms));
  EXPECT_FALSE(slow);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunBlocking, RunsOnThePoolAndResumesWithTheResult) {
  const auto caller = std::this_thread::get_id();
  auto worker = test_support::run_async(runtime::run_blocking([] { return std::this_thread::get_id(); }));
  EXPECT_NE(worker, caller);
}

}  // namespace

namespace {

// An abort that lands while the job runs (or just as it returns) must end
// the task once the job has returned, and nothing else: the job runs on
// another thread, where the abort must not follow it.
TEST(RunBlocking, AnAbortWhileTheJobRunsEndsTheTaskAfterIt) {
  // Nothing lines the abort up with the job, so many rounds are needed for it to land at different
  // moments around the job's run and its return.
  for (int i = 0; i < 300; ++i) {
    std::atomic<bool> job_done{false};
    // The flag comes in as a parameter because the closure is a temporary that dies with this
    // statement, while parameters are kept in the coroutine frame. The flag itself outlives the
    // task because each round joins before it ends.
    auto task = runtime::spawn(runtime::executor(), [](std::atomic<bool>& done) -> awaitable<void> {
      co_await runtime::run_blocking([&done] {
        for (int k = 0; k < 20; ++k) std::this_thread::yield();
        done = true;
        return 0;
      });
      // Gives a late abort a place to land. If the abort were lost, the join below would wait an
      // hour.
      co_await runtime::sleep_for(1h);
    }(job_done));
    task.abort();
    const auto end = test_support::run_async(task.join());
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), runtime::task_error::aborted);
    EXPECT_TRUE(job_done);
  }
}

// Once the job has returned, an aborted task runs none of its own code:
// not up to its next suspension, not even a step that needs none.
TEST(RunBlocking, AnAbortedTaskRunsNothingAfterTheJob) {
  std::atomic<bool> job_started{false};
  std::atomic<bool> ran_on{false};
  auto task = runtime::spawn(runtime::executor(),
                             [](std::atomic<bool>& started, std::atomic<bool>& after) -> awaitable<void> {
                               co_await runtime::run_blocking([&started] {
                                 started = true;
                                 std::this_thread::sleep_for(400ms);
                                 return 0;
                               });
                               after = true;
                             }(job_started, ran_on));
  while (!job_started) std::this_thread::yield();
  // The job sleeps for 400 ms after raising its flag, so an abort about 150 ms in lands while it
  // still has some 250 ms to run.
  std::this_thread::sleep_for(150ms);
  task.abort();
  const auto end = test_support::run_async(task.join());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), runtime::task_error::aborted);
  // No suspension lies between the job's return and the assignment, so the abort must take effect
  // as the co_await itself resumes.
  EXPECT_FALSE(ran_on);
}

// Without an abort, a void job resumes its caller as before.
TEST(RunBlocking, AVoidJobResumesItsCaller) {
  std::atomic<int> steps{0};
  test_support::run_async([](std::atomic<int>& s) -> awaitable<void> {
    co_await runtime::run_blocking([&s] { ++s; });
    ++s;
  }(steps));
  // One step comes from the job and one from the caller, so 2 shows that both ran, each once.
  EXPECT_EQ(steps, 2);
}

}  // namespace

namespace {

struct job_holder {
  std::function<std::optional<std::string>()> job;
};

TEST(RunBlocking, AJobThatThrowsRethrowsInTheCaller) {
  // The holder is const, so the job is passed on as a const std::function that is neither moved
  // from nor changed.
  const job_holder holder{[]() -> std::optional<std::string> { throw std::runtime_error("no list"); }};
  const auto caught = test_support::run_async([](const job_holder& h) -> awaitable<std::string> {
    std::optional<std::string> got;
    std::string what;
    // The catch sits inside the coroutine, so the test passes only if the exception surfaces at
    // the co_await itself.
    try {
      got = co_await runtime::run_blocking(h.job);
    } catch (const std::exception& e) {
      what = e.what();
    }
    co_return what;
  }(holder));
  EXPECT_EQ(caught, "no list");
}

}  // namespace
