#pragma once

// A value read under the read lock of its owner: the lock is held, and the
// owner kept alive, until the view ends. The catalogues hand their tables out
// this way.

#include <memory>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/async_rw_lock.hpp"

namespace runtime {

template <class T, class Owner>
class read_view {
 public:
  read_view(std::shared_ptr<const Owner> owner, const T& value, async_rw_lock::read_guard guard)
      : owner_(std::move(owner)), value_(&value), guard_(std::move(guard)) {}

  const T& value() const { return *value_; }
  const Owner& owner() const { return *owner_; }

 private:
  std::shared_ptr<const Owner> owner_;
  const T* value_;
  async_rw_lock::read_guard guard_;
};

// Waits for the read lock of `lock`, then gives `value` (a member of `owner`
// guarded by `lock`) under it.
template <class T, class Owner>
awaitable<read_view<T, Owner>> read_under(async_rw_lock& lock, std::shared_ptr<const Owner> owner, const T& value) {
  auto guard = co_await lock.read();
  co_return read_view<T, Owner>(std::move(owner), value, std::move(guard));
}

}  // namespace runtime
