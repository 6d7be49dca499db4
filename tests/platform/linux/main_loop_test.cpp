// Work handed to the main loop from other threads, and the web view's context
// menu.

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "context_menu.hpp"
#include "main_loop.hpp"

namespace {

TEST(main_loop, posted_work_runs_on_the_loop_thread_and_never_after_the_loop_has_ended) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto main_thread = std::this_thread::get_id();
  std::atomic<int> ran_on_main{0};
  std::atomic<int> ran_elsewhere{0};
  auto job = [&] { (std::this_thread::get_id() == main_thread ? ran_on_main : ran_elsewhere)++; };

  // While the loop runs: from another thread, the job runs on the loop's.
  std::thread([&] { platform::post_to_main_loop(job); }).join();
  platform::post_to_main_loop([loop] { g_main_loop_quit(loop); });
  // Should the hand-off run jobs at once, the quit above is lost: end anyway.
  const guint guard = g_timeout_add_seconds(
      5,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  EXPECT_EQ(ran_on_main, 1);

  // The loop has ended: a job posted now must not run at once on the
  // posting thread (it would touch the toolkit off the main thread).
  std::thread([&] { platform::post_to_main_loop(job); }).join();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ran_elsewhere, 0);
  EXPECT_EQ(ran_on_main, 1);
  g_main_loop_unref(loop);
}

TEST(context_menu, keeps_editing_and_drops_navigation_and_links) {
  for (auto kept : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS})
    EXPECT_TRUE(platform::keeps_context_menu_action(kept)) << kept;
  for (auto dropped :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        WEBKIT_CONTEXT_MENU_ACTION_CUSTOM})
    EXPECT_FALSE(platform::keeps_context_menu_action(dropped)) << dropped;

  // The page's default menu: only navigation, so nothing is left to show.
  WebKitContextMenu* page_menu = webkit_context_menu_new();
  for (auto a :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
    webkit_context_menu_append(page_menu, webkit_context_menu_item_new_from_stock_action(a));
  EXPECT_TRUE(platform::trim_context_menu(page_menu));
  EXPECT_EQ(webkit_context_menu_get_n_items(page_menu), 0u);
  g_object_unref(page_menu);

  // A text field's menu keeps its editing entries, without stray separators.
  WebKitContextMenu* field_menu = webkit_context_menu_new();
  webkit_context_menu_append(field_menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  webkit_context_menu_append(field_menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(field_menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_CUT));
  webkit_context_menu_append(field_menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  webkit_context_menu_append(field_menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(field_menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
  EXPECT_FALSE(platform::trim_context_menu(field_menu));
  ASSERT_EQ(webkit_context_menu_get_n_items(field_menu), 2u);
  EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_first(field_menu)),
            WEBKIT_CONTEXT_MENU_ACTION_CUT);
  EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_last(field_menu)),
            WEBKIT_CONTEXT_MENU_ACTION_PASTE);
  g_object_unref(field_menu);
}

}  // namespace
