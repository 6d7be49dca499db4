/*
 * Tests a group that tracks spawned tasks so that they can be aborted together and waited for
 * within a time limit. Adding a task returns its handle, and a finished task drops out of the
 * count by itself. The abort is only a request, so shutting down takes two calls: first abort
 * everything, then wait and check whether the wait succeeded. The tasks run on a separate io
 * thread, which lets the test thread block in those waits.
 */
#include "runtime/task_group.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "support/async.hpp"

namespace {

using namespace std::chrono_literals;
using runtime::awaitable;

TEST(TaskGroup, QuittingAbortsEveryTaskAndWaitsUntilNoneRuns) {
  test_support::io_thread io;
  runtime::task_group group;
  std::atomic<int> ended = 0;
  auto forever = [&]() -> awaitable<void> {
    // Its destructor runs when the coroutine frame is unwound. The loop has no other way out, so
    // each count stands for one aborted task.
    struct count_end {
      std::atomic<int>& n;
      ~count_end() { ++n; }
    } guard{ended};
    for (;;) co_await runtime::sleep_for(1h);
  };
  for (int i = 0; i < 3; ++i) group.add(runtime::spawn(io.executor(), forever()));
  auto done = group.add(runtime::spawn(io.executor(), []() -> awaitable<int> { co_return 1; }()));
  (void)test_support::run_async(done.join());

  EXPECT_EQ(group.running(), 3u);  // a finished task leaves by itself
  // Three tasks are still asleep and nothing has aborted them, so the wait has to time out.
  EXPECT_FALSE(group.wait_for(20ms));
  group.abort_all();
  EXPECT_TRUE(group.wait_for(2s));
  EXPECT_EQ(group.running(), 0u);
  EXPECT_EQ(ended, 3);  // each one unwound: nothing of theirs is left behind
}

TEST(TaskGroup, ATaskAddedAfterQuittingIsAbortedAtOnce) {
  test_support::io_thread io;
  runtime::task_group group;
  // The group is quit while still empty, and it must remember that for tasks added later.
  group.abort_all();
  std::atomic<bool> past_sleep = false;
  auto late = group.add(runtime::spawn(io.executor(), [&]() -> awaitable<void> {
    co_await runtime::sleep_for(1h);
    past_sleep = true;
  }()));
  EXPECT_TRUE(group.wait_for(2s));
  EXPECT_FALSE(past_sleep);
  auto r = test_support::run_async(late.join());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), runtime::task_error::aborted);
}

awaitable<void> wait_in_the_pool(std::shared_ptr<std::promise<void>> started, std::shared_future<void> released) {
  // The closure takes its own copies, so the promise and the future stay alive for the blocking
  // job independently of this coroutine's parameters.
  auto wait = [started, released] {
    started->set_value();
    released.wait();
  };
  co_await runtime::run_blocking(std::move(wait));
}

TEST(TaskGroup, TheWaitIsBoundedWhenATaskCannotStopYet) {
  test_support::io_thread io;
  runtime::task_group group;
  // Blocked outside the run time (in the blocking pool), the task only sees
  // its abort once the blocking call returns.
  auto started = std::make_shared<std::promise<void>>();
  auto in_the_pool = started->get_future();
  std::promise<void> release;
  auto released = release.get_future().share();
  group.add(runtime::spawn(io.executor(), wait_in_the_pool(started, released)));
  // Makes sure that the job is really blocking before the abort. An earlier abort would not test a
  // task that cannot stop yet.
  in_the_pool.wait();
  group.abort_all();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(group.wait_for(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Lets the blocking call return, after which the task can act on the abort and leave the group.
  release.set_value();
  EXPECT_TRUE(group.wait_for(5s));
}

}  // namespace
