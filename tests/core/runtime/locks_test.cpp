/*
 * Tests the coroutine mutex and the reader-writer lock for arrival order, for waiters aborted in
 * the queue, and for lost wake-ups under load. The ordering tests run on one thread: they spawn a
 * task, settle the io_context so that the task parks in the lock's queue, then release or abort
 * and settle again. Locks are held through guards, so leaving a scope or unwinding an aborted task
 * gives the lock back. The last test drops this control and lets 8 threads compete for both locks.
 */
#include <atomic>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/async_mutex.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"

namespace {

using namespace std::chrono_literals;
using runtime::async_mutex;
using runtime::async_rw_lock;
using runtime::awaitable;

// Queues the rest of the coroutine behind what the executor already has ready. A caller that holds
// a guard across it therefore lets other tasks run into the held lock.
awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

// Runs the io_context until nothing is ready, so every spawned task has parked.
void settle(asio::io_context& io) {
  // An io_context that has run out of work is stopped, and poll() would then return at once
  // without running newly posted handlers.
  io.restart();
  io.poll();
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
  asio::io_context io;
  async_mutex m;
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  std::vector<int> order;
  auto waiter = [&](int i) -> awaitable<void> {
    auto g = co_await m.lock();
    order.push_back(i);
    co_await yield();
  };
  for (int i = 0; i < 5; ++i) {
    runtime::spawn(io.get_executor(), waiter(i));
    // Settling after each spawn parks the waiters one by one, which makes the arrival order 0 to 4
    // certain.
    settle(io);
  }
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(m.try_lock());
  held->release();
  // One settle covers the whole chain: each guard that goes out of scope readies the next waiter,
  // and poll() goes on until nothing is ready.
  settle(io);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, ACancelledWaiterLeavesTheLockConsistent) {
  asio::io_context io;
  async_mutex m;
  auto held = m.try_lock();
  bool a_got = false, b_got = false;
  auto take = [&](bool& got) -> awaitable<void> {
    auto g = co_await m.lock();
    got = true;
  };
  auto a = runtime::spawn(io.get_executor(), take(a_got));
  auto b = runtime::spawn(io.get_executor(), take(b_got));
  settle(io);
  // The aborted task is first in the queue, so the release below would be lost if the lock were
  // still handed to it.
  a.abort();
  settle(io);
  EXPECT_TRUE(a.finished());
  held->release();
  settle(io);
  EXPECT_FALSE(a_got);
  EXPECT_TRUE(b_got);
  EXPECT_TRUE(m.try_lock()) << "the lock must be free once b is done";
}

TEST(AsyncMutex, AWaiterHandedTheLockKeepsItEvenIfAbortedAfterwards) {
  asio::io_context io;
  async_mutex m;
  auto held = m.try_lock();
  auto hold_briefly = [&]() -> awaitable<void> {
    auto g = co_await m.lock();
    co_await yield();  // the abort lands here; the guard releases the lock
  };
  auto a = runtime::spawn(io.get_executor(), hold_briefly());
  settle(io);
  held->release();  // hands the lock to a before a runs again
  a.abort();
  settle(io);
  // Whether the guarded stretch ran is not recorded. What counts is that the task ended and that
  // the lock it was handed came back.
  EXPECT_TRUE(a.finished());
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncRwLock, ReadersShareAndTryReadFailsWhileAWriterWaits) {
  asio::io_context io;
  async_rw_lock l;
  auto r1 = l.try_read();
  auto r2 = l.try_read();
  ASSERT_TRUE(r1 && r2);
  bool writer_in = false;
  auto write = [&]() -> awaitable<void> {
    auto g = co_await l.write();
    writer_in = true;
    co_await yield();
  };
  runtime::spawn(io.get_executor(), write());
  settle(io);
  EXPECT_FALSE(writer_in);
  // Readers hold the lock at this point, so a reader could share it. It is refused only because of
  // the queued writer, which new readers could otherwise hold off without end.
  EXPECT_FALSE(l.try_read()) << "a waiting writer blocks new readers";
  r1->release();
  r2->release();
  // This lets the writer in and also past its yield to the end, so the try_read below finds the
  // lock free.
  settle(io);
  EXPECT_TRUE(writer_in);
  EXPECT_TRUE(l.try_read());
}

TEST(AsyncRwLock, TryReadFailsWhileAWriterHolds) {
  async_rw_lock l;
  auto w = l.try_write();
  ASSERT_TRUE(w);
  EXPECT_FALSE(l.try_read());
  EXPECT_FALSE(l.try_write());
  w->release();
  EXPECT_TRUE(l.try_read());
}

TEST(AsyncRwLock, ReadersQueuedBehindACancelledWriterGetIn) {
  asio::io_context io;
  async_rw_lock l;
  auto r = l.try_read();
  bool reader_in = false;
  auto write = [&]() -> awaitable<void> { auto g = co_await l.write(); };
  auto read = [&]() -> awaitable<void> {
    auto g = co_await l.read();
    reader_in = true;
  };
  auto writer = runtime::spawn(io.get_executor(), write());
  settle(io);
  // The lock is only held for reading, yet this reader has to queue because a writer is ahead of
  // it.
  runtime::spawn(io.get_executor(), read());
  settle(io);
  EXPECT_FALSE(reader_in);
  // Nobody releases a lock here, so the abort itself must wake the readers behind the writer. The
  // first reader still holds its guard.
  writer.abort();
  settle(io);
  EXPECT_TRUE(reader_in) << "with the writer gone the reader joins the current reader";
}

TEST(AsyncRwLock, ServesWaitersInArrivalOrder) {
  asio::io_context io;
  async_rw_lock l;
  auto w = l.try_write();
  std::vector<std::string> order;
  auto reader = [&](std::string name) -> awaitable<void> {
    auto g = co_await l.read();
    order.push_back(name);
    co_await yield();
  };
  auto writer = [&](std::string name) -> awaitable<void> {
    auto g = co_await l.write();
    order.push_back(name);
    co_await yield();
  };
  // With the settles in between, the queue becomes r1, r2, w1, r3. After the release r1 and r2 may
  // share the lock, w1 needs it alone, and r3 must not join the first two by passing w1.
  runtime::spawn(io.get_executor(), reader("r1"));
  settle(io);
  runtime::spawn(io.get_executor(), reader("r2"));
  settle(io);
  runtime::spawn(io.get_executor(), writer("w1"));
  settle(io);
  runtime::spawn(io.get_executor(), reader("r3"));
  settle(io);
  w->release();
  settle(io);
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "r2", "w1", "r3"}));
}

// 8 threads, 10,000 lock/unlock each: a lost wake-up would hang the test.
TEST(AsyncLocks, NoLostWakeUpsUnderContention) {
  constexpr int tasks = 8, rounds = 10'000;
  async_mutex m;
  async_rw_lock rw;
  // These two are plain integers on purpose: only the locks keep their increments apart, so a
  // failure of exclusion can show up as a wrong total. The read count is atomic because readers
  // run side by side.
  long counter = 0, rw_counter = 0;
  std::atomic<long> reads = 0;
  auto worker = [&](int id) -> awaitable<void> {
    for (int i = 0; i < rounds; ++i) {
      {
        auto g = co_await m.lock();
        ++counter;
        // Holding the mutex across a yield every 64th round, 157 times per task, makes other tasks
        // queue up for it.
        if (i % 64 == 0) co_await yield();
      }
      // Adding the id staggers the writes: task 0 writes at rounds 0, 4, 8 and task 1 at rounds 3,
      // 7, 11. Each task writes in a quarter of its rounds, so 20,000 of the 80,000 passes are
      // writes.
      if ((i + id) % 4 == 0) {
        auto g = co_await rw.write();
        ++rw_counter;
      } else {
        auto g = co_await rw.read();
        reads.fetch_add(1);
      }
    }
  };
  auto all = [&]() -> awaitable<void> {
    std::vector<runtime::task_handle<void>> hs;
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < tasks; ++i) hs.push_back(runtime::spawn(ex, worker(i)));
    // The joins must finish before this returns, since the workers refer to locals of the test.
    for (auto& h : hs) EXPECT_TRUE(co_await h.join());
  };
  test_support::run_async(all(), 8);
  EXPECT_EQ(counter, tasks * rounds);
  EXPECT_EQ(rw_counter + reads.load(), tasks * rounds);
  EXPECT_TRUE(m.try_lock());
  EXPECT_TRUE(rw.try_write());
}

}  // namespace
