/*
 * Follows a task from its count as running to its recorded end. The handler that spawn() installs
 * calls finish(), which sorts the exception into aborted or failed, runs the hooks and wakes the
 * coroutines parked in wait_finished(). One mutex guards the end state, the hooks and the joiners.
 */
#include "runtime/task.hpp"

#include <atomic>
#include <cstdio>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

namespace runtime {

namespace {
std::atomic<std::size_t> running{0};
}  // namespace

std::size_t running_tasks() { return running.load(); }

}  // namespace runtime

namespace runtime::detail {

task_core::task_core(const asio::any_io_executor& ex) : strand_(asio::make_strand(ex)) { ++running; }

// The posted lambda keeps the core alive until the signal is emitted, so a shared_ptr must already
// own it.
void task_core::abort() {
  // The signal belongs to the task's strand: emit it there.
  asio::post(strand_, [self = shared_from_this()] { self->signal_.emit(asio::cancellation_type::terminal); });
}

bool task_core::finished() {
  std::lock_guard lock(m_);
  return done_;
}

awaitable<void> task_core::wait_finished() {
  // park() runs this under m_, so the task cannot end between the test and the push and leave a
  // joiner asleep.
  co_await park(m_, [this](wake_handler h) {
    if (done_)
      wake(std::move(h), {});
    else
      joiners_.push(std::move(h), 0);
  });
}

void task_core::finish(std::exception_ptr e) {
  std::optional<task_error> error;
  if (e) {
    try {
      std::rethrow_exception(e);
    } catch (const boost::system::system_error& x) {
      if (x.code() == asio::error::operation_aborted) {
        error = task_error::aborted;
      } else {
        std::fprintf(stderr, "[바노롤] task failed: %s\n", x.what());
        error = task_error::failed;
      }
    } catch (const std::exception& x) {
      std::fprintf(stderr, "[바노롤] task failed: %s\n", x.what());
      error = task_error::failed;
    } catch (...) {
      std::fprintf(stderr, "[바노롤] task failed with an unknown exception\n");
      error = task_error::failed;
    }
  }
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(m_);
    // Set under the same lock as the swap: a hook is either in the swapped list or run by
    // on_finish() itself, never both.
    hooks_taken_ = true;
    hooks.swap(finish_hooks_);
  }
  --running;
  // Runs unlocked, since a hook may call back into this core; finished() still gives false here.
  for (auto& f : hooks) f();
  std::lock_guard lock(m_);
  done_ = true;
  error_ = error;
  joiners_.grant_all();
}

void task_core::on_finish(std::function<void()> f) {
  {
    std::lock_guard lock(m_);
    if (!hooks_taken_) {
      finish_hooks_.push_back(std::move(f));
      return;
    }
  }
  f();
}

}  // namespace runtime::detail
