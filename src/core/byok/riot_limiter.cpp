/*
 * Spaces request starts by letting one permit holder at a time compare the clock with the previous
 * start, sleep off the difference and record its own start.
 */
#include "byok/riot_limiter.hpp"

namespace byok::riot {

RiotLimiter::RiotLimiter() : RiotLimiter(limits{}) {}

// The first request starts at once.
RiotLimiter::RiotLimiter(limits l) : limits_(l), permits_(l.permits), last_start_(runtime::clock::now() - l.spacing) {}

awaitable<RiotLimiter::permit> RiotLimiter::acquire() {
  auto p = co_await permits_.acquire();
  auto lock = co_await start_lock_.lock();
  const auto earliest = last_start_ + limits_.spacing;
  if (const auto now = runtime::clock::now(); now < earliest) co_await runtime::sleep_for(earliest - now);
  // Read again after the sleep, so a late wake-up also moves the next start back.
  last_start_ = runtime::clock::now();
  const auto started = last_start_;
  lock.release();
  co_return permit(std::move(p), started);
}

}  // namespace byok::riot
