/*
 * Hands one lock from task to task: a flag and a queue, both guarded by a briefly held std::mutex,
 * decide who owns it.
 */
#include "runtime/async_mutex.hpp"

namespace runtime {

std::optional<async_mutex::guard> async_mutex::try_lock() {
  std::lock_guard lock(m_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return guard(this);
}

awaitable<async_mutex::guard> async_mutex::lock() {
  if (auto g = try_lock()) co_return std::move(*g);
  co_await detail::park(m_, [this](detail::wake_handler h) {
    // Asked again, since the holder may have unlocked after try_lock failed; queuing then could
    // leave this waiter with nobody to wake it.
    if (!locked_) {
      locked_ = true;
      detail::wake(std::move(h), {});
    } else {
      waiters_.push(std::move(h), 0);
    }
  });
  co_return guard(this);
}

void async_mutex::unlock() {
  std::lock_guard lock(m_);
  if (waiters_.empty())
    locked_ = false;
  else
    waiters_.grant_front();  // ownership passes straight to the next waiter
}

}  // namespace runtime
