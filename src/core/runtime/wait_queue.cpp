/*
 * Waiters leave the list by a grant or by a cancellation, whichever takes the mutex first. Pushes
 * and grants expect the caller to hold it, while cancel() locks it itself.
 */
#include "runtime/wait_queue.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace runtime::detail {

void wait_queue::grant_front() {
  auto w = std::move(q_.front());
  q_.pop_front();
  w->queued = false;
  // Only posts the handler, so no resumed coroutine runs under the owner's mutex.
  wake(std::move(w->handler), {});
}

void wait_queue::grant_all() {
  while (!q_.empty()) grant_front();
}

void wait_queue::push(wake_handler h, int kind) {
  auto w = std::make_shared<waiter>();
  // Fetched before the handler is moved into the waiter.
  auto slot = asio::get_associated_cancellation_slot(h.handler);
  w->handler = std::move(h);
  w->kind = kind;
  w->queued = true;
  q_.push_back(w);
  if (slot.is_connected()) {
    slot.assign([this, weak = std::weak_ptr<waiter>(w)](asio::cancellation_type) { cancel(weak); });
  }
}

void wait_queue::cancel(const std::weak_ptr<waiter>& weak) {
  std::lock_guard lock(m_);
  auto w = weak.lock();
  if (!w || !w->queued) return;  // already granted: the grant stands
  q_.remove(w);
  w->queued = false;
  if (after_cancel_) after_cancel_();
  wake(std::move(w->handler), asio::error::operation_aborted);
}

}  // namespace runtime::detail
