/*
 * Prunes a WebKit menu in place, depth first: unwanted entries go first, then the separators they
 * leave stranded. Plain entries are judged by their stock action, submenus by what the recursive
 * call leaves in them.
 */
#include "context_menu.hpp"

namespace platform {

bool keeps_context_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    // An allow list: any action not named above, custom ones included, is dropped.
    default:
      return false;
  }
}

bool trim_context_menu(WebKitContextMenu* menu) {
  // Walk a copy: removing changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    // A submenu goes only when its own trimming leaves no entry; its stock action is not
    // consulted.
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      if (!trim_context_menu(sub)) continue;
    } else if (keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item))) {
      continue;
    }
    webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);

  // Separators at the ends or next to each other are dropped too.
  bool any = false;
  WebKitContextMenuItem* last_separator = nullptr;
  // A fresh copy, since the first still lists the removed entries.
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // Copy, separator, separator, Paste, separator: the second separator goes here, the last one
      // after the loop.
      if (!any || last_separator)
        webkit_context_menu_remove(menu, item);
      else
        last_separator = item;
    } else {
      any = true;
      last_separator = nullptr;
    }
  }
  if (last_separator) webkit_context_menu_remove(menu, last_separator);
  g_list_free(items);
  // Without a real entry every separator was removed above, so true means an empty menu.
  return !any;
}

}  // namespace platform
