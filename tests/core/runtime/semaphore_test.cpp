/*
 * Tests the coroutine semaphore: released permits go to waiters in arrival order, aborted waiters
 * are passed over, and a permit comes back when its holder is unwound. A permit is an object that
 * returns itself on release or destruction, so the tests park permits in optionals and reset them
 * to give them back. The first three tests step a single-threaded io_context by settling it
 * between actions. The last one counts holders under contention on 8 threads.
 */
#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/async_semaphore.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"

namespace {

using runtime::async_semaphore;
using runtime::awaitable;

// Reposting to the executor lets other ready tasks run first, while the caller keeps whatever it
// holds.
awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

void settle(asio::io_context& io) {
  // Needed before each poll, because an io_context that ran out of work stays stopped until it is
  // restarted.
  io.restart();
  io.poll();
}

// Takes a permit and keeps it in `slot` until the test drops it.
awaitable<void> take_into(async_semaphore& s, std::optional<async_semaphore::permit>& slot) {
  slot.emplace(co_await s.acquire());
}

TEST(AsyncSemaphore, WaitersGetReleasedPermitsInArrivalOrderAndNewcomersQueue) {
  asio::io_context io;
  async_semaphore s(2);
  auto a = s.try_acquire();
  auto b = s.try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(s.try_acquire());

  // The vector has its full size from the start, since the tasks keep references to its slots and
  // growth would move them.
  std::vector<std::optional<async_semaphore::permit>> held(3);
  for (auto& slot : held) {
    runtime::spawn(io.get_executor(), take_into(s, slot));
    settle(io);
  }
  EXPECT_TRUE(std::none_of(held.begin(), held.end(), [](auto& p) { return p.has_value(); }));

  a->release();
  settle(io);
  EXPECT_TRUE(held[0] && !held[1] && !held[2]) << "the first waiter gets the first permit back";
  EXPECT_EQ(s.available(), 0u) << "a returned permit passes on, it is not free for a newcomer";
  EXPECT_FALSE(s.try_acquire());

  b->release();
  // Two permits come back here, from b and from the first waiter, so the second and third waiters
  // both get in during one settle.
  held[0].reset();
  settle(io);
  EXPECT_TRUE(held[1] && held[2]);
  held[1].reset();
  held[2].reset();
  EXPECT_EQ(s.available(), 2u);
}

TEST(AsyncSemaphore, ACancelledWaiterIsSkipped) {
  asio::io_context io;
  async_semaphore s(1);
  auto held = s.try_acquire();
  std::optional<async_semaphore::permit> first, second;
  auto t1 = runtime::spawn(io.get_executor(), take_into(s, first));
  settle(io);
  runtime::spawn(io.get_executor(), take_into(s, second));
  settle(io);
  // The aborted task is at the head of the queue. If it kept its place, the single permit would go
  // to it and the second waiter would never get in.
  t1.abort();
  settle(io);
  EXPECT_TRUE(t1.finished());
  held->release();
  settle(io);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  second.reset();
  EXPECT_EQ(s.available(), 1u);
}

TEST(AsyncSemaphore, AnAbortedHolderGivesItsPermitBack) {
  asio::io_context io;
  async_semaphore s(1);
  auto hold_and_wait = [&]() -> awaitable<void> {
    auto p = co_await s.acquire();
    co_await runtime::sleep_for(std::chrono::hours(1));  // the abort lands here
  };
  auto t = runtime::spawn(io.get_executor(), hold_and_wait());
  settle(io);
  EXPECT_EQ(s.available(), 0u);
  t.abort();
  // Unwinding the coroutine destroys p, which returns the permit without an explicit release.
  settle(io);
  EXPECT_TRUE(t.finished());
  EXPECT_EQ(s.available(), 1u);
}

// 8 threads, 32 tasks, 2,000 rounds each through 3 permits: never more than 3
// holders at once, and a lost wake-up would hang the test.
TEST(AsyncSemaphore, BoundsHoldersUnderContention) {
  constexpr int tasks = 32, rounds = 2'000, permits = 3;
  async_semaphore s(permits);
  std::atomic<int> holders = 0, peak = 0;
  std::atomic<long> passes = 0;
  auto worker = [&]() -> awaitable<void> {
    for (int i = 0; i < rounds; ++i) {
      auto p = co_await s.acquire();
      // fetch_add gives the old value, so 1 is added to count this task too: with 2 holders
      // already inside, now is 3.
      const int now = holders.fetch_add(1) + 1;
      int seen = peak.load();
      // Raises peak to now unless another thread has already stored as much. A failed exchange
      // reloads seen, so the comparison is made again with the current value.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      if (i % 16 == 0) co_await yield();
      // Comes before the permit is returned at the end of the round. Otherwise the next holder
      // could be counted while this one still was, and peak could reach 4 with only 3 permits out.
      holders.fetch_sub(1);
      passes.fetch_add(1);
    }
  };
  auto all = [&]() -> awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    std::vector<runtime::task_handle<void>> hs;
    for (int i = 0; i < tasks; ++i) hs.push_back(runtime::spawn(ex, worker()));
    for (auto& h : hs) EXPECT_TRUE(co_await h.join());
  };
  test_support::run_async(all(), 8);
  // 32 tasks of 2,000 rounds make 64,000 passes.
  EXPECT_EQ(passes.load(), long{tasks} * rounds);
  EXPECT_LE(peak.load(), permits);
  EXPECT_EQ(peak.load(), permits) << "the permits should all have been in use at some point";
  EXPECT_EQ(s.available(), std::size_t{permits});
}

}  // namespace
