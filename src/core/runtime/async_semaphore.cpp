/*
 * Counts free permits under a std::mutex and parks tasks that find none; a returned permit goes to
 * a waiter first and is counted as free only when nobody waits.
 */
#include "runtime/async_semaphore.hpp"

namespace runtime {

std::optional<async_semaphore::permit> async_semaphore::try_acquire() {
  std::lock_guard lock(m_);
  if (available_ == 0) return std::nullopt;
  --available_;
  return permit(this);
}

awaitable<async_semaphore::permit> async_semaphore::acquire() {
  if (auto p = try_acquire()) co_return std::move(*p);
  co_await detail::park(m_, [this](detail::wake_handler h) {
    // A permit may have come back since try_acquire failed, so the count is tested again before
    // queuing.
    if (available_ > 0) {
      --available_;
      detail::wake(std::move(h), {});
    } else {
      waiters_.push(std::move(h), 0);
    }
  });
  co_return permit(this);
}

std::size_t async_semaphore::available() {
  std::lock_guard lock(m_);
  // Only a snapshot: another task may take or return a permit as soon as the mutex is released.
  return available_;
}

void async_semaphore::give_back() {
  std::lock_guard lock(m_);
  if (waiters_.empty())
    ++available_;
  else
    waiters_.grant_front();  // the permit passes straight to the next waiter
}

}  // namespace runtime
