#pragma once

// The rate limiter in front of every Riot Games Web API request: at most 10
// requests in flight, and request starts at least 67 ms apart (so no more
// than 15 in any one second). One limiter serves the whole program, so the
// spacing also holds across games.
//
// Order of waiting: a permit first, then the start lock, which is held across
// the spacing sleep and let go before the request is sent. The permit is a
// guard: dropping it (also when an aborted task unwinds) gives it back.

#include <chrono>
#include <cstddef>

#include "runtime/async_mutex.hpp"
#include "runtime/async_semaphore.hpp"
#include "runtime/runtime.hpp"

namespace byok::riot {

using runtime::awaitable;

class RiotLimiter {
 public:
  struct limits {
    std::size_t permits = 10;
    std::chrono::milliseconds spacing{67};
  };

  class [[nodiscard]] permit {
   public:
    // When the request holding this permit was allowed to start.
    runtime::clock::time_point started() const { return started_; }
    void release() { permit_.release(); }

   private:
    friend class RiotLimiter;
    permit(runtime::async_semaphore::permit p, runtime::clock::time_point started)
        : permit_(std::move(p)), started_(started) {}
    runtime::async_semaphore::permit permit_;
    runtime::clock::time_point started_;
  };

  RiotLimiter();  // 10 permits, 67 ms
  explicit RiotLimiter(limits l);
  RiotLimiter(const RiotLimiter&) = delete;
  RiotLimiter& operator=(const RiotLimiter&) = delete;

  // Waits for a permit, then for the spacing since the previous start.
  awaitable<permit> acquire();

 private:
  const limits limits_;
  runtime::async_semaphore permits_;
  runtime::async_mutex start_lock_;
  runtime::clock::time_point last_start_;  // under start_lock_
};

}  // namespace byok::riot
