#pragma once

// Detached tasks with a handle. spawn() starts a coroutine on its own strand;
// abort() cancels it at its next suspension point (a task that has finished
// ignores it); join() waits for the end and tells how it ended.
//
// Exceptions never leave a task: an abort ends it as task_error::aborted, any
// other exception is a bug, reported on the error stream and ended as
// task_error::failed.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"
#include "runtime/wait_queue.hpp"
#include "util/expected.hpp"

namespace runtime {

enum class task_error { aborted, failed };

// The tasks started and not yet ended, in the whole process.
std::size_t running_tasks();

namespace detail {

class task_core : public std::enable_shared_from_this<task_core> {
 public:
  explicit task_core(const asio::any_io_executor& ex);
  virtual ~task_core() = default;

  void abort();
  bool finished();
  awaitable<void> wait_finished();
  // Runs `f` once the task has ended (at once when it has): on the thread
  // that ends it, outside the task's lock, before any joiner wakes.
  void on_finish(std::function<void()> f);
  // Leaves the count of running tasks, runs the finish hooks, then records
  // how the task ended and wakes the joiners: whoever sees the end, through a
  // hook or a join, sees all of that done.
  void finish(std::exception_ptr e);
  std::optional<task_error> error() {
    std::lock_guard lock(m_);
    return error_;
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::cancellation_signal signal_;

 private:
  std::mutex m_;
  bool done_ = false;
  bool hooks_taken_ = false;  // a hook added from now on runs at once
  std::optional<task_error> error_;
  wait_queue joiners_{m_};
  std::vector<std::function<void()>> finish_hooks_;
};

template <class T>
struct task_state : task_core {
  using task_core::task_core;
  std::optional<T> value;
};

template <>
struct task_state<void> : task_core {
  using task_core::task_core;
};

}  // namespace detail

class task_group;

template <class T = void>
class task_handle {
 public:
  task_handle() = default;
  explicit task_handle(std::shared_ptr<detail::task_state<T>> s) : s_(std::move(s)) {}

  explicit operator bool() const { return s_ != nullptr; }

  // Cancels the task at its next suspension point; harmless once it has ended.
  void abort() const {
    if (s_) s_->abort();
  }

  bool finished() const { return !s_ || s_->finished(); }

  // Waits for the task's end; gives its value, or how it failed.
  awaitable<util::expected<T, task_error>> join() const {
    auto s = s_;
    co_await s->wait_finished();
    if (auto e = s->error()) co_return util::unexpected(*e);
    if constexpr (std::is_void_v<T>)
      co_return util::expected<void, task_error>{};
    else
      co_return std::move(*s->value);
  }

 private:
  friend class task_group;
  std::shared_ptr<detail::task_state<T>> s_;
};

// Starts `aw` as a detached task on its own strand of `ex`.
template <class T>
task_handle<T> spawn(const asio::any_io_executor& ex, awaitable<T> aw) {
  static_assert(std::is_void_v<T> || std::is_default_constructible_v<T>,
                "a task's result must be default-constructible");
  auto s = std::make_shared<detail::task_state<T>>(ex);
  auto slot = s->signal_.slot();
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(s->strand_, detail::hand_back_safely(std::move(aw)),
                   asio::bind_cancellation_slot(slot, [s](std::exception_ptr e) { s->finish(e); }));
  } else {
    asio::co_spawn(s->strand_, detail::hand_back_safely(std::move(aw)),
                   asio::bind_cancellation_slot(slot, [s](std::exception_ptr e, T v) {
                     if (!e) s->value.emplace(std::move(v));
                     s->finish(e);
                   }));
  }
  return task_handle<T>(std::move(s));
}

// Starts `aw` on the shared run time.
template <class T>
task_handle<T> spawn(awaitable<T> aw) {
  return spawn(executor(), std::move(aw));
}

}  // namespace runtime
