#pragma once

// Work handed to the GTK main loop from any thread.

#include <functional>

namespace platform {

// Runs `f` on the main thread, from the main loop, later; never at once on
// the calling thread. Once the loop has ended, `f` never runs (it is dropped
// with the loop's context).
void post_to_main_loop(std::function<void()> f);

}  // namespace platform
