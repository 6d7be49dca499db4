#pragma once

// A FIFO-fair mutex for coroutines: waiting suspends the task instead of
// blocking its thread. A cancelled waiter leaves the queue; a waiter that was
// already handed the lock keeps it (its guard releases it).

#include <mutex>
#include <optional>

#include "runtime/asio.hpp"
#include "runtime/wait_queue.hpp"

namespace runtime {

class async_mutex {
 public:
  class [[nodiscard]] guard {
   public:
    guard(guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    guard& operator=(guard&& o) noexcept {
      if (this != &o) {
        release();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~guard() { release(); }
    void release() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }

   private:
    friend class async_mutex;
    explicit guard(async_mutex* m) : m_(m) {}
    async_mutex* m_;
  };

  async_mutex() = default;
  async_mutex(const async_mutex&) = delete;
  async_mutex& operator=(const async_mutex&) = delete;

  awaitable<guard> lock();
  std::optional<guard> try_lock();

 private:
  void unlock();

  std::mutex m_;
  bool locked_ = false;
  detail::wait_queue waiters_{m_};
};

}  // namespace runtime
