#include "orchestrator/orchestrator.hpp"

#include <chrono>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;
using orchestrator::AlertTaskSlot;

// Alert tasks that run until aborted.
class Slot : public testing::Test {
 protected:
  runtime::task_handle<> alert_task() { return runtime::spawn(io.get_executor(), runtime::sleep_for(1h)); }
  // Lets every abort land.
  void settle() { io.poll(); }

  asio::io_context io;
  AlertTaskSlot slot;
};

TEST_F(Slot, KeepsTheTaskOfTheCurrentGame) {
  const auto game = slot.reset();
  auto task = alert_task();
  slot.store(game, task);
  settle();
  EXPECT_TRUE(slot.holds_task());
  EXPECT_FALSE(task.finished());
}

TEST_F(Slot, AResetAbortsTheStoredTask) {
  const auto game = slot.reset();
  auto task = alert_task();
  slot.store(game, task);
  (void)slot.reset();
  settle();
  EXPECT_FALSE(slot.holds_task());
  EXPECT_TRUE(task.finished());
}

// A pipeline whose abort is still on its way when its game has been stopped
// or replaced: its alert task must not survive it.
TEST_F(Slot, AStaleTicketAbortsItsTaskInsteadOfStoringIt) {
  const auto first = slot.reset();
  const auto second = slot.reset();  // the next game started meanwhile
  auto late = alert_task();
  slot.store(first, late);
  auto current = alert_task();
  slot.store(second, current);
  settle();
  EXPECT_TRUE(late.finished());
  EXPECT_FALSE(current.finished());
  (void)slot.reset();  // and a game end
  auto after_end = alert_task();
  slot.store(second, after_end);
  settle();
  EXPECT_TRUE(after_end.finished());
  EXPECT_FALSE(slot.holds_task());
}

TEST_F(Slot, StoringAgainForTheSameGameAbortsTheOldTask) {
  const auto game = slot.reset();
  auto old_task = alert_task();
  slot.store(game, old_task);
  auto new_task = alert_task();
  slot.store(game, new_task);
  settle();
  EXPECT_TRUE(old_task.finished());
  EXPECT_FALSE(new_task.finished());
  (void)slot.reset();
  settle();
}

}  // namespace
