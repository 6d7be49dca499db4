#pragma once

// An unbounded first-in, first-out channel with one receiver. Sending never
// waits. Copies of the sending end share it; once the last copy is gone the
// channel is closed: the receiver still gets what is queued, then nothing.
// Once the receiver is gone, sends drop their value.
//
//   auto [tx, rx] = runtime::make_channel<std::string>();
//   tx.send("a");
//   while (auto text = co_await rx.receive()) ...

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/wait_queue.hpp"

namespace runtime {

template <class T>
class channel_sender;
template <class T>
class channel_receiver;
template <class T>
std::pair<channel_sender<T>, channel_receiver<T>> make_channel();

namespace detail {

template <class T>
struct channel_state {
  std::mutex m;
  std::deque<T> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
  wait_queue waiters{m};

  // Wakes the receiver once a value is queued or the channel has closed.
  awaitable<void> wait(bool for_value) {
    co_await park(m, [this, &for_value](wake_handler h) {
      if (sender_gone || (for_value && !queue.empty()))
        wake(std::move(h), {});
      else
        waiters.push(std::move(h), 0);
    });
  }
};

}  // namespace detail

template <class T>
class channel_sender {
 public:
  channel_sender() = default;

  // Queues `v`; false, and `v` dropped, when the receiver is gone.
  bool send(T v) const {
    if (!owner_) return false;
    auto& s = *owner_->state;
    std::lock_guard lock(s.m);
    if (s.receiver_gone) return false;
    s.queue.push_back(std::move(v));
    s.waiters.grant_all();
    return true;
  }

 private:
  friend std::pair<channel_sender, channel_receiver<T>> make_channel<T>();

  // The last copy's end closes the channel.
  struct owner {
    explicit owner(std::shared_ptr<detail::channel_state<T>> s) : state(std::move(s)) {}
    owner(const owner&) = delete;
    owner& operator=(const owner&) = delete;
    ~owner() {
      std::lock_guard lock(state->m);
      state->sender_gone = true;
      state->waiters.grant_all();
    }
    std::shared_ptr<detail::channel_state<T>> state;
  };

  explicit channel_sender(std::shared_ptr<detail::channel_state<T>> s)
      : owner_(std::make_shared<owner>(std::move(s))) {}

  std::shared_ptr<owner> owner_;
};

template <class T>
class channel_receiver {
 public:
  channel_receiver() = default;
  channel_receiver(channel_receiver&&) noexcept = default;
  channel_receiver& operator=(channel_receiver&& o) noexcept {
    if (this != &o) {
      leave();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~channel_receiver() { leave(); }

  // The next value; nothing once the channel is closed and empty. Throws
  // operation_aborted when the waiting task is aborted.
  awaitable<std::optional<T>> receive() {
    auto s = s_;
    for (;;) {
      {
        std::lock_guard lock(s->m);
        if (!s->queue.empty()) {
          std::optional<T> v(std::move(s->queue.front()));
          s->queue.pop_front();
          co_return v;
        }
        if (s->sender_gone) co_return std::nullopt;
      }
      co_await s->wait(/*for_value=*/true);
    }
  }

  // Returns once the channel is closed, whatever is still queued.
  awaitable<void> wait_closed() {
    auto s = s_;
    co_await s->wait(/*for_value=*/false);
  }

  bool closed() const {
    std::lock_guard lock(s_->m);
    return s_->sender_gone;
  }

 private:
  friend std::pair<channel_sender<T>, channel_receiver> make_channel<T>();

  explicit channel_receiver(std::shared_ptr<detail::channel_state<T>> s) : s_(std::move(s)) {}

  void leave() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s_->m);
      s_->receiver_gone = true;
      dropped.swap(s_->queue);
    }
    s_.reset();
  }

  std::shared_ptr<detail::channel_state<T>> s_;
};

template <class T>
std::pair<channel_sender<T>, channel_receiver<T>> make_channel() {
  auto s = std::make_shared<detail::channel_state<T>>();
  return {channel_sender<T>(s), channel_receiver<T>(s)};
}

}  // namespace runtime
