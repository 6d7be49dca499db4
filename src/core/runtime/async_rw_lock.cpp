/*
 * Keeps a reader count, a writer flag and one queue under a single std::mutex. Newcomers get in
 * only when the queue is empty; each unlock updates the state and lets hand_on admit the next
 * waiters.
 */
#include "runtime/async_rw_lock.hpp"

namespace runtime {

std::optional<async_rw_lock::read_guard> async_rw_lock::try_read() {
  std::lock_guard lock(m_);
  if (!can_read()) return std::nullopt;
  ++readers_;
  return read_guard(this);
}

std::optional<async_rw_lock::write_guard> async_rw_lock::try_write() {
  std::lock_guard lock(m_);
  if (!can_write()) return std::nullopt;
  writer_ = true;
  return write_guard(this);
}

awaitable<async_rw_lock::read_guard> async_rw_lock::read() {
  if (auto g = try_read()) co_return std::move(*g);
  co_await detail::park(m_, [this](detail::wake_handler h) {
    // The state may have changed since try_read failed, so it is tested again before queuing.
    if (can_read()) {
      ++readers_;
      detail::wake(std::move(h), {});
    } else {
      waiters_.push(std::move(h), reader);
    }
  });
  co_return read_guard(this);
}

awaitable<async_rw_lock::write_guard> async_rw_lock::write() {
  if (auto g = try_write()) co_return std::move(*g);
  co_await detail::park(m_, [this](detail::wake_handler h) {
    if (can_write()) {
      writer_ = true;
      detail::wake(std::move(h), {});
    } else {
      waiters_.push(std::move(h), writer);
    }
  });
  co_return write_guard(this);
}

void async_rw_lock::unlock_read() {
  std::lock_guard lock(m_);
  --readers_;
  hand_on();
}

void async_rw_lock::unlock_write() {
  std::lock_guard lock(m_);
  writer_ = false;
  hand_on();
}

// Grants the front of the queue what the current holders allow: one writer,
// or every reader up to the next writer.
void async_rw_lock::hand_on() {
  // With R R W R queued and the lock free, both first readers are admitted, then the writer stops
  // the loop and the last reader stays behind it.
  while (!waiters_.empty() && !writer_) {
    if (waiters_.front_kind() == writer) {
      // The last reader's unlock comes back here with a count of 0 and admits the writer.
      if (readers_ != 0) return;
      writer_ = true;
      waiters_.grant_front();
      return;
    }
    // Counted before the grant, because a woken reader builds its guard without touching the state
    // again.
    ++readers_;
    waiters_.grant_front();
  }
}

}  // namespace runtime
