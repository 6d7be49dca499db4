/*
 * Exercises the channel, a queue whose sending end can be copied, and the ordered stream, which
 * runs several operations at once but yields their results in push order. Many of the tests drive
 * a local io_context by hand: poll() runs tasks until they park, the test then sends, drops or
 * aborts, and run() plays out the rest. Closing follows lifetime, so assigning an empty value to
 * tx or rx is how a test drops that end. The stream tests use channels as gates, which lets them
 * choose when each operation may finish.
 */
#include "runtime/channel.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/ordered_stream.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"

namespace {

using runtime::awaitable;
using runtime::make_channel;
using test_support::run_async;

// The loop stops at the first empty receive, which comes once the queue is used up and the last
// sender is gone. A caller that keeps a sender alive leaves this coroutine parked.
awaitable<std::vector<std::string>> drain(runtime::channel_receiver<std::string>& rx) {
  std::vector<std::string> got;
  while (auto v = co_await rx.receive()) got.push_back(*v);
  co_return got;
}

TEST(Channel, DeliversInOrderAndWhatIsQueuedOutlivesTheSender) {
  auto [tx, rx] = make_channel<std::string>();
  {
    auto copy = tx;  // copies share one sending end
    EXPECT_TRUE(copy.send("a"));
    EXPECT_TRUE(tx.send("b"));
  }
  EXPECT_FALSE(rx.closed());
  EXPECT_TRUE(tx.send("c"));
  tx = {};  // the last copy: the channel closes
  EXPECT_TRUE(rx.closed());
  EXPECT_EQ(run_async(drain(rx)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Channel, AWaitingReceiverWakesForAValueAndForTheClose) {
  asio::io_context io;
  auto [tx, rx] = make_channel<std::string>();
  std::vector<std::string> got;
  bool ended = false;
  // The coroutine reaches its captures through the closure object, so the closure has to be a
  // named local that outlives the task.
  auto body = [&]() -> awaitable<void> {
    got = co_await drain(rx);
    ended = true;
  };
  runtime::spawn(io.get_executor(), body());
  io.poll();
  EXPECT_TRUE(got.empty());
  tx.send("x");
  // The task takes x and parks again, because tx still holds the sending end open.
  io.poll();
  EXPECT_FALSE(ended);
  tx = {};
  io.run();
  EXPECT_TRUE(ended);
  EXPECT_EQ(got, std::vector<std::string>{"x"});
}

TEST(Channel, SendsAfterTheReceiverIsGoneAreDropped) {
  auto [tx, rx] = make_channel<std::string>();
  tx.send("queued");
  rx = {};
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, AbortingAWaitingReceiverOrCloseWatcherEndsItsTask) {
  asio::io_context io;
  auto [tx, rx] = make_channel<std::string>();
  auto receive = [&]() -> awaitable<void> { (void)co_await rx.receive(); };
  auto watch = [&]() -> awaitable<void> { co_await rx.wait_closed(); };
  auto receiving = runtime::spawn(io.get_executor(), receive());
  auto watching = runtime::spawn(io.get_executor(), watch());
  // Both tasks must be parked in their waits before the aborts, or the test would not cover a
  // waiting receiver.
  io.poll();
  receiving.abort();
  watching.abort();
  io.run();
  EXPECT_EQ(run_async(receiving.join()).error(), runtime::task_error::aborted);
  EXPECT_EQ(run_async(watching.join()).error(), runtime::task_error::aborted);
}

TEST(Channel, WaitClosedReturnsOnceTheSenderIsGoneWhateverIsQueued) {
  asio::io_context io;
  auto [tx, rx] = make_channel<std::string>();
  tx.send("still here");
  bool closed = false;
  auto body = [&]() -> awaitable<void> {
    co_await rx.wait_closed();
    closed = true;
  };
  runtime::spawn(io.get_executor(), body());
  io.poll();
  EXPECT_FALSE(closed);
  tx = {};
  io.run();
  EXPECT_TRUE(closed);
  // Closing does not discard the queue: a value sent before the close can still be received.
  EXPECT_EQ(run_async(rx.receive()), "still here");
}

// ---- Ordered stream ---------------------------------------------------------

// Operations that each wait for their own release, so the test decides the
// order in which they finish.
struct gated_ops {
  // Gate i and wait i are the two ends of one channel, so both vectors must be filled in step.
  explicit gated_ops(int n) {
    for (int i = 0; i < n; ++i) {
      auto [tx, rx] = make_channel<int>();
      gates.push_back(std::move(tx));
      waits.push_back(std::move(rx));
    }
  }
  // Counts as finished once its gate sends or closes, and gives -1 for a close without a value. An
  // abort during the wait leaves the count unchanged, which the abort tests rely on.
  awaitable<int> op(int i) {
    auto v = co_await waits[i].receive();
    ++finished;
    co_return v.value_or(-1);
  }
  std::vector<runtime::channel_sender<int>> gates;
  std::vector<runtime::channel_receiver<int>> waits;
  int finished = 0;
};

TEST(OrderedStream, GivesResultsInPushOrderWhateverOrderTheyFinishIn) {
  asio::io_context io;
  gated_ops ops(3);
  std::vector<int> taken;
  auto body = [&]() -> awaitable<void> {
    runtime::ordered_stream<int> s(co_await asio::this_coro::executor);
    for (int i = 0; i < 3; ++i) s.push(ops.op(i));
    while (auto v = co_await s.next()) taken.push_back(*v);
  };
  runtime::spawn(io.get_executor(), body());
  // Gate 0 opens last, so 20 and 30 are ready while the first push is still pending and the stream
  // has to hold them back.
  ops.gates[2].send(30);
  ops.gates[1].send(20);
  io.poll();
  EXPECT_EQ(ops.finished, 2);  // all ran at once...
  EXPECT_TRUE(taken.empty());  // ...but nothing passes the first
  ops.gates[0].send(10);
  io.run();
  EXPECT_EQ(taken, (std::vector<int>{10, 20, 30}));
}

TEST(OrderedStream, DroppingItAbortsWhatWasNotTaken) {
  asio::io_context io;
  gated_ops ops(3);
  // The count is compared with a baseline and not with zero, so tasks started elsewhere do not
  // matter.
  const auto before = runtime::running_tasks();
  auto body = [&]() -> awaitable<void> {
    runtime::ordered_stream<int> s(co_await asio::this_coro::executor);
    for (int i = 0; i < 3; ++i) s.push(ops.op(i));
    (void)co_await s.next();  // the first, then stop taking
  };
  auto h = runtime::spawn(io.get_executor(), body());
  ops.gates[0].send(1);
  // Gates 1 and 2 stay shut, so those operations can end only through the abort that comes when s
  // is destroyed at the end of body.
  io.run();
  EXPECT_TRUE(h.finished());
  EXPECT_EQ(ops.finished, 1);  // the other two never got past their wait
  EXPECT_EQ(runtime::running_tasks(), before);
}

TEST(OrderedStream, AbortingTheHolderAbortsEveryOperation) {
  asio::io_context io;
  gated_ops ops(2);
  const auto before = runtime::running_tasks();
  auto body = [&]() -> awaitable<void> {
    runtime::ordered_stream<int> s(co_await asio::this_coro::executor);
    for (int i = 0; i < 2; ++i) s.push(ops.op(i));
    while (co_await s.next()) {
    }
  };
  auto h = runtime::spawn(io.get_executor(), body());
  io.poll();
  // The holder counts as a task as well as its operations: 1 + 2 = 3.
  EXPECT_EQ(runtime::running_tasks(), before + 3);
  h.abort();
  io.run();
  EXPECT_EQ(ops.finished, 0);
  EXPECT_EQ(runtime::running_tasks(), before);
}

}  // namespace
