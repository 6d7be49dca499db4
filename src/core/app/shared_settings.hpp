#pragma once

// The one settings record of a run, shared by the commands, the pipeline and
// the alert loop behind an asynchronous mutex. Readers take a copy; only
// "save_settings" replaces the record. Registered as managed state.

#include <utility>

#include "runtime/async_mutex.hpp"
#include "settings/settings.hpp"

namespace lib {

class SharedSettings {
 public:
  explicit SharedSettings(settings::Settings initial) : record_(std::move(initial)) {}

  // A copy of the current record; the lock is held only while copying.
  runtime::awaitable<settings::Settings> snapshot() {
    auto guard = co_await lock_.lock();
    co_return record_.clone();
  }

  runtime::awaitable<void> replace(settings::Settings next) {
    auto guard = co_await lock_.lock();
    record_ = std::move(next);
  }

  // Held by a save across writing the file, replacing the record and
  // announcing it, so that file and memory always end up with the same
  // record. Never taken by readers.
  runtime::async_mutex& save_lock() { return save_lock_; }

 private:
  runtime::async_mutex lock_;
  settings::Settings record_;
  runtime::async_mutex save_lock_;
};

}  // namespace lib
