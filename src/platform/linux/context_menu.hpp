#pragma once

// The web view's context menu: only the editing entries of text fields stay
// (cut, copy, paste, select all, input methods, spelling); navigation
// (back, forward, stop, reload) and everything that opens or saves a link,
// an image or media is taken out.

#include <webkit2/webkit2.h>

namespace platform {

bool keeps_context_menu_action(WebKitContextMenuAction action);

// Removes what must not be offered; true when nothing is left to show.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace platform
