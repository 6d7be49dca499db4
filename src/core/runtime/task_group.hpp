#pragma once

// A group of tasks that end together: the program's long-lived tasks (the
// client watcher, the briefing pipeline, the alert loop and its speaker),
// which quitting aborts and waits for, for a bounded time, until none is left
// running; and the tasks of one game, which the game's end aborts.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/task.hpp"

namespace runtime {

class task_group {
 public:
  task_group();

  // Adds a task; it leaves the group by itself when it ends. Once the group
  // has been aborted, a task added later is aborted at once.
  template <class T>
  task_handle<T> add(task_handle<T> h) {
    if (h) add_core(h.s_);
    return h;
  }

  // Aborts every task of the group, now and from now on.
  void abort_all();

  // Blocks the calling thread until no task of the group runs, or `limit`
  // has passed; true when none runs. Must not be called on a thread of the
  // run time that the tasks need.
  bool wait_for(std::chrono::milliseconds limit);

  std::size_t running() const;

 private:
  struct state {
    mutable std::mutex m;
    std::condition_variable idle;
    std::vector<std::shared_ptr<detail::task_core>> tasks;
    bool aborted = false;
  };
  void add_core(std::shared_ptr<detail::task_core> core);

  std::shared_ptr<state> s_;
};

}  // namespace runtime
