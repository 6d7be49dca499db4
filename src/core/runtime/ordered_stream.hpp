#pragma once

// Operations that all run at once and are taken one by one in the order
// they were added: a result that is ready early waits until every earlier
// one has been taken. Each operation starts when it is pushed. Dropping the
// stream aborts every operation not yet taken, so abandoning it (also when
// the task that holds it is aborted) abandons their work.
//
//   runtime::ordered_stream<int> s(co_await asio::this_coro::executor);
//   s.push(first());
//   s.push(second());
//   while (auto v = co_await s.next()) ...

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/task.hpp"

namespace runtime {

template <class T>
class ordered_stream {
 public:
  explicit ordered_stream(asio::any_io_executor ex) : ex_(std::move(ex)) {}
  ordered_stream(const ordered_stream&) = delete;
  ordered_stream& operator=(const ordered_stream&) = delete;
  ~ordered_stream() {
    for (std::size_t i = next_; i < ops_.size(); ++i) ops_[i].abort();
  }

  // Starts `op` now.
  void push(awaitable<T> op) { ops_.push_back(spawn(ex_, std::move(op))); }

  // The result of the oldest operation not yet taken, once it is ready;
  // nothing when every one has been taken. An exception that ended the
  // operation was reported by its task and surfaces here as runtime_error.
  awaitable<std::optional<T>> next() {
    if (next_ == ops_.size()) co_return std::nullopt;
    auto r = co_await ops_[next_].join();
    ++next_;
    if (!r) throw std::runtime_error("an operation of an ordered stream failed");
    co_return std::optional<T>(std::move(*r));
  }

  std::size_t size() const { return ops_.size(); }

 private:
  asio::any_io_executor ex_;
  std::vector<task_handle<T>> ops_;
  std::size_t next_ = 0;
};

}  // namespace runtime
