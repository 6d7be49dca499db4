#pragma once

// The web engine set up for what the program shows: one local page in one
// window, served from memory. Main thread only.

#include <webkit2/webkit2.h>

namespace platform {

// The web context: no disk data, no caches, and no system memory poller in
// this process (see engine.cpp). Call before any web view exists.
WebKitWebContext* make_web_context();

// Per view: software rendering, and the engine features the page never uses
// turned off. Speech plays without a user gesture.
void configure_engine(WebKitWebView* view);

}  // namespace platform
