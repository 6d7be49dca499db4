#pragma once

// Parking of coroutines for the async locks and task joins: a FIFO of waiting
// completion handlers guarded by the owner's mutex. A waiter is woken on its
// own executor; a cancelled waiter leaves the queue and is woken with
// operation_aborted, after which the owner gets a chance to hand on.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/asio.hpp"

namespace runtime::detail {

// A type-erased completion handler with the executor it must run on, taken
// while its type was still known (the erased one cannot promise a non-blocking
// post).
template <class Signature>
struct pending {
  asio::any_io_executor ex;
  asio::any_completion_handler<Signature> handler;

  pending() = default;
  pending(asio::any_io_executor e, asio::any_completion_handler<Signature> h)
      : ex(std::move(e)), handler(std::move(h)) {}
  pending(pending&&) noexcept = default;
  // Boost 1.81's move assignment of any_completion_handler wraps the source in
  // a new handler instead of moving it (endless recursion): swap instead.
  pending& operator=(pending&& o) noexcept {
    ex = std::move(o.ex);
    asio::any_completion_handler<Signature> taken;
    taken.swap(o.handler);
    handler.swap(taken);
    return *this;
  }

  template <class Handler>
  static pending from(Handler&& h, const asio::any_io_executor& fallback) {
    auto ex = asio::get_associated_executor(h, fallback);
    return pending(ex, asio::any_completion_handler<Signature>(std::forward<Handler>(h)));
  }
  explicit operator bool() const { return static_cast<bool>(handler); }

  // Calls the handler later, never inline, on its own executor; its
  // cancellation slot is cleared first, there, where its signal is emitted.
  template <class... Args>
  void complete(Args... args) {
    asio::post(ex, [h = std::move(handler), ... args = std::move(args)]() mutable {
      if (auto slot = asio::get_associated_cancellation_slot(h); slot.is_connected()) slot.clear();
      std::move(h)(std::move(args)...);
    });
  }
};

using wake_handler = pending<void(error_code)>;

inline void wake(wake_handler h, error_code ec) { h.complete(ec); }

// The owner must outlive its waiters.
class wait_queue {
 public:
  struct waiter {
    wake_handler handler;
    int kind = 0;  // the owner's own tag (reader or writer)
    bool queued = false;
  };
  using waiter_ptr = std::shared_ptr<waiter>;

  // Called under the owner's mutex when a waiter was cancelled, after it left
  // the queue; the owner may hand on to the next waiters.
  using on_cancel = std::function<void()>;

  explicit wait_queue(std::mutex& owner_mutex, on_cancel after_cancel = {})
      : m_(owner_mutex), after_cancel_(std::move(after_cancel)) {}

  wait_queue(const wait_queue&) = delete;
  wait_queue& operator=(const wait_queue&) = delete;

  // Under the owner's mutex.
  bool empty() const { return q_.empty(); }
  int front_kind() const { return q_.front()->kind; }
  // Takes the front waiter out and wakes it with success.
  void grant_front();
  // Wakes every waiter with success and empties the queue.
  void grant_all();
  // Queues `h` and hooks its cancellation slot.
  void push(wake_handler h, int kind);

 private:
  void cancel(const std::weak_ptr<waiter>& w);

  std::mutex& m_;
  on_cancel after_cancel_;
  std::list<waiter_ptr> q_;
};

// Parks the calling coroutine: `initiate(handler)` runs under the owner's
// mutex and either wakes the handler at once or pushes it on a queue. Throws
// system_error(operation_aborted) when the wait is cancelled.
template <class Initiate>
awaitable<void> park(std::mutex& m, Initiate initiate) {
  auto start = [&m, init = std::move(initiate)](auto handler) mutable {
    auto w = wake_handler::from(std::move(handler), asio::system_executor());
    std::lock_guard lock(m);
    init(std::move(w));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<asio::any_io_executor>&, void(error_code)>(
      std::move(start), asio::use_awaitable);
}

}  // namespace runtime::detail
