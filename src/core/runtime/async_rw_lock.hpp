#pragma once

// A fair, writer-preferring read-write lock for coroutines. Waiters are served
// in arrival order; a reader that arrives while a writer holds the lock or is
// waiting queues behind that writer, so try_read fails in both cases.

#include <mutex>
#include <optional>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/wait_queue.hpp"

namespace runtime {

class async_rw_lock {
 public:
  template <bool Write>
  class [[nodiscard]] basic_guard {
   public:
    basic_guard(basic_guard&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
    basic_guard& operator=(basic_guard&& o) noexcept {
      if (this != &o) {
        release();
        l_ = std::exchange(o.l_, nullptr);
      }
      return *this;
    }
    ~basic_guard() { release(); }
    void release() {
      if (auto* l = std::exchange(l_, nullptr)) Write ? l->unlock_write() : l->unlock_read();
    }

   private:
    friend class async_rw_lock;
    explicit basic_guard(async_rw_lock* l) : l_(l) {}
    async_rw_lock* l_;
  };
  using read_guard = basic_guard<false>;
  using write_guard = basic_guard<true>;

  async_rw_lock() = default;
  async_rw_lock(const async_rw_lock&) = delete;
  async_rw_lock& operator=(const async_rw_lock&) = delete;

  awaitable<read_guard> read();
  awaitable<write_guard> write();
  std::optional<read_guard> try_read();
  std::optional<write_guard> try_write();

 private:
  enum kind : int { reader = 0, writer = 1 };

  bool can_read() const { return !writer_ && waiters_.empty(); }
  bool can_write() const { return !writer_ && readers_ == 0 && waiters_.empty(); }
  void unlock_read();
  void unlock_write();
  void hand_on();  // under m_

  std::mutex m_;
  int readers_ = 0;
  bool writer_ = false;
  detail::wait_queue waiters_{m_, [this] { hand_on(); }};
};

}  // namespace runtime
