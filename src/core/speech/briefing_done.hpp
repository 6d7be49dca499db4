#pragma once

// One game's "the briefing is over" flag. The collection phase makes it
// (false) once the game's ten players are known; the AI phase sets it, with
// one store, when it is done with the briefing, spoken or not; the alert
// speaker speaks no alert before it is set. Nothing clears it: the next game
// gets a flag of its own.

#include <atomic>
#include <memory>

namespace speech {

using BriefingDone = std::shared_ptr<std::atomic<bool>>;

inline BriefingDone make_briefing_done() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace speech
