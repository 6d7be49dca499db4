#pragma once

// A FIFO-fair counting semaphore for coroutines. A permit is a move-only
// guard: dropping it (also while an aborted task unwinds) gives the permit
// back. A released permit passes straight to the longest waiter, so a
// newcomer never overtakes the queue. A cancelled waiter leaves the queue; a
// waiter that was already handed a permit keeps it (its guard returns it).

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/wait_queue.hpp"

namespace runtime {

class async_semaphore {
 public:
  class [[nodiscard]] permit {
   public:
    permit(permit&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    permit& operator=(permit&& o) noexcept {
      if (this != &o) {
        release();
        s_ = std::exchange(o.s_, nullptr);
      }
      return *this;
    }
    ~permit() { release(); }
    void release() {
      if (s_) std::exchange(s_, nullptr)->give_back();
    }

   private:
    friend class async_semaphore;
    explicit permit(async_semaphore* s) : s_(s) {}
    async_semaphore* s_;
  };

  explicit async_semaphore(std::size_t permits) : available_(permits) {}
  async_semaphore(const async_semaphore&) = delete;
  async_semaphore& operator=(const async_semaphore&) = delete;

  // Waits while every permit is taken (or others wait already).
  awaitable<permit> acquire();
  // A permit when one is free and nobody waits, else nothing.
  std::optional<permit> try_acquire();
  // Free permits at this moment.
  std::size_t available();

 private:
  void give_back();

  std::mutex m_;
  std::size_t available_;  // > 0 only while nobody waits
  detail::wait_queue waiters_{m_};
};

}  // namespace runtime
