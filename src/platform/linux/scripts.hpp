#pragma once

// The bridge scripts, compiled in from bridge.js and bridge_world.js.

namespace platform {

extern const char bridge_page_js[];
extern const char bridge_world_js[];

}  // namespace platform
