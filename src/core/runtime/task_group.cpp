/*
 * Keeps the cores of a group's tasks in a shared list that each task's finish hook shrinks, waking
 * wait_for() when it empties.
 */
#include "runtime/task_group.hpp"

#include <algorithm>

namespace runtime {

task_group::task_group() : s_(std::make_shared<state>()) {}

void task_group::add_core(std::shared_ptr<detail::task_core> core) {
  bool abort_now = false;
  {
    std::lock_guard lock(s_->m);
    // Listed before the hook is set: a task already ended runs the hook inside on_finish(), which
    // must find the entry to erase it.
    s_->tasks.push_back(core);
    // Read under the lock of the push, so a concurrent abort_all() either copies this task or is
    // seen here.
    abort_now = s_->aborted;
  }
  // The hook holds the state, not the group: it may run after the group is gone.
  core->on_finish([s = s_, raw = core.get()] {
    std::lock_guard lock(s->m);
    std::erase_if(s->tasks, [raw](const auto& t) { return t.get() == raw; });
    if (s->tasks.empty()) s->idle.notify_all();
  });
  if (abort_now) core->abort();
}

void task_group::abort_all() {
  std::vector<std::shared_ptr<detail::task_core>> tasks;
  {
    std::lock_guard lock(s_->m);
    s_->aborted = true;
    tasks = s_->tasks;
  }
  for (auto& t : tasks) t->abort();
}

bool task_group::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(s_->m);
  return s_->idle.wait_for(lock, limit, [&] { return s_->tasks.empty(); });
}

std::size_t task_group::running() const {
  std::lock_guard lock(s_->m);
  return s_->tasks.size();
}

}  // namespace runtime
