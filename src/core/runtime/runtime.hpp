#pragma once

// The program's asynchronous run time: one multi-threaded io_context with a
// few worker threads, created on first use, and a separate pool for blocking
// work (file system, credential store, lockfile search).

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/asio.hpp"

namespace runtime {

using clock = std::chrono::steady_clock;

namespace detail {

// Runs `op` for a spawned coroutine so that the spawn's own hand-back of the
// result cannot throw. Asio 1.81 posts that hand-back with the coroutine's
// "throw if cancelled" still on, so a spawned body that ends without having
// suspended, after its cancellation arrived, throws out of the spawn's entry
// point and ends the process. Here the outcome (value or exception) is
// settled first, then the flag is turned off, then the outcome is given.
template <class T, class Executor>
asio::awaitable<T, Executor> hand_back_safely(asio::awaitable<T, Executor> op) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(op);
    } catch (...) {
      failure = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(false);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(op));
    } catch (...) {
      failure = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(false);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }
}

template <class R, class F>
asio::awaitable<R, asio::thread_pool::executor_type> call_in_pool(F f) {
  co_return f();
}

// Throws operation_aborted when the calling task was aborted.
awaitable<void> end_if_aborted();

}  // namespace detail

// The shared io_context; its worker threads start on the first call.
asio::io_context& io();
asio::any_io_executor executor();

// The pool for blocking calls, of `blocking_threads` threads.
inline constexpr int blocking_threads = 4;
asio::thread_pool& blocking_pool();

// Stops the worker threads and the blocking pool, then destroys every task
// still pending (so nothing they hold outlives this call).
// Later calls of io() do not restart it.
void shutdown();

// Suspends the calling coroutine for `d`.
awaitable<void> sleep_for(clock::duration d);

// Runs `f` on the blocking pool and resumes on the caller's executor with its
// result. The job cannot be interrupted: an abort of the caller takes effect
// once it has returned (Asio 1.81 would forward the abort to the pool's
// thread through a handler that may already be gone by then), and then at
// once: an aborted caller ends with operation_aborted, its result dropped,
// and runs no code of its own after the job. GCC 12 destroys a lambda written
// inside a co_await expression twice: name a lambda that captures by value
// before awaiting this.
template <class F>
auto run_blocking(F f) -> awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto job = asio::co_spawn(blocking_pool(), detail::hand_back_safely(detail::call_in_pool<R>(std::move(f))),
                            asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  if constexpr (std::is_void_v<R>) {
    co_await std::move(job);
    co_await detail::end_if_aborted();
  } else {
    R result = co_await std::move(job);
    co_await detail::end_if_aborted();
    co_return std::move(result);
  }
}

// Races `op` against a timer. The loser is cancelled. Gives nothing on time-out.
template <class T>
awaitable<std::optional<T>> with_timeout(awaitable<T> op, clock::duration d) {
  using namespace asio::experimental::awaitable_operators;
  auto r = co_await (std::move(op) || sleep_for(d));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::nullopt;
}

// The void form: true when `op` finished before the time-out.
awaitable<bool> with_timeout(awaitable<void> op, clock::duration d);

// Runs every operation concurrently and gives their results in input order.
// The first exception (in input order) is rethrown after all have ended.
template <class T>
awaitable<std::vector<T>> await_all(std::vector<awaitable<T>> ops) {
  static_assert(std::is_default_constructible_v<T>, "await_all needs default-constructible results");
  if (ops.empty()) co_return std::vector<T>{};
  auto ex = co_await asio::this_coro::executor;
  using op_type = decltype(asio::co_spawn(ex, std::declval<awaitable<T>>(), asio::deferred));
  std::vector<op_type> spawned;
  spawned.reserve(ops.size());
  for (auto& op : ops) spawned.push_back(asio::co_spawn(ex, detail::hand_back_safely(std::move(op)), asio::deferred));
  auto [order, errors, values] = co_await asio::experimental::make_parallel_group(std::move(spawned))
                                     .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
  co_return std::move(values);
}

}  // namespace runtime
