// The tray registers with a StatusNotifier watcher on the session bus and
// serves its menu there, and knows whether a panel shows it. The watcher here
// is a small fake on a private bus; the test then reads the item and its menu
// over D-Bus like a panel would, and clicks "종료".

#include "tray.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/app_config.hpp"
#include "support/fake_status_notifier_watcher.hpp"
#include "support/temp_home.hpp"

// Leaks of the libraries, not of the tray. The indicator library keeps a
// reference for good to an indicator whose registration lost its start-up
// race (the reference it meant for its proxy of the watcher), so what that
// indicator and its menu server hold is never freed; the tray makes a new
// one. Under load that race comes now and then. And when the watcher goes
// away, the library's fallback icon (X11) has pango load fontconfig's
// configuration, which stays for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libayatana-appindicator3.so\n"
         "leak:libdbusmenu-glib.so\n"
         "leak:libdbusmenu-gtk3.so\n"
         "leak:libfontconfig.so\n";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the default main context until `done` or `limit`.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// The item lives in this process, so the call must not block the main loop
// that serves it.
GVariant* call(GDBusConnection* bus, const std::string& dest, const std::string& path, const char* iface,
               const char* method, GVariant* params) {
  struct pending {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } p;
  g_dbus_connection_call(
      bus, dest.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<pending*>(data);
        GError* error = nullptr;
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) out->error = error->message;
        g_clear_error(&error);
        out->done = true;
      },
      &p);
  // The call's own time-out is the shorter: it always ends before this.
  if (!spin_until([&] { return p.done; })) ADD_FAILURE() << method << ": no answer";
  if (!p.reply) ADD_FAILURE() << method << ": " << p.error;
  return p.reply;
}

using test_support::fake_status_notifier_watcher;

// The session bus, let go however the test ends: a connection still held
// when the private bus goes down stalls its tear-down.
struct bus_connection {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ~bus_connection() {
    if (bus) g_object_unref(bus);
  }
  bus_connection() = default;
  bus_connection(const bus_connection&) = delete;
  bus_connection& operator=(const bus_connection&) = delete;
};

// Runs the default main context a little: the item lives in this process.
void spin_once() {
  g_main_context_iteration(nullptr, FALSE);
  g_usleep(1000);
}

std::string property(GDBusConnection* bus, const fake_status_notifier_watcher::item& item, const char* name) {
  GVariant* reply = call(bus, item.sender, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return {};
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text =
      g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
          ? g_variant_get_string(value, nullptr)
          : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

class tray_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    const std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // a private session bus for this test program; unsets DISPLAY
    if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under tests/support/with-display)";
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  tray_test() {
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    g_setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), TRUE);
  }
  ~tray_test() override {
    std::error_code ec;
    fs::remove_all(runtime_dir_, ec);
  }

  seams::tray_spec spec() {
    seams::tray_spec s;
    s.tooltip = "바노롤";
    s.icon_rgba = app_config::window_icon_rgba;
    s.icon_width = s.icon_height = app_config::icon_size;
    s.menu = {{"open", "열기"}, {"quit", "종료"}};
    s.on_menu = [this](std::string_view id) { chosen_.emplace_back(id); };
    return s;
  }

  static GTestDBus* bus_;
  fs::path runtime_dir_ = test_support::make_temp_dir("varnolol-run-");
  std::vector<std::string> chosen_;
};

GTestDBus* tray_test::bus_ = nullptr;

// Spins the default main context until the fake has an item; the item lives
// in this process, so its registration needs this loop.
std::optional<fake_status_notifier_watcher::item> registered_item(fake_status_notifier_watcher& watcher) {
  std::optional<fake_status_notifier_watcher::item> item;
  spin_until([&] { return (item = watcher.wait_for_item(std::chrono::milliseconds(0))).has_value(); });
  return item;
}

TEST_F(tray_test, registers_with_the_watcher_and_serves_its_menu) {
  const bus_connection connection;
  GDBusConnection* bus = connection.bus;
  ASSERT_NE(bus, nullptr);
  fake_status_notifier_watcher watcher(true);
  ASSERT_TRUE(watcher.owns_name());

  auto tray = platform::indicator_tray::create(spec());
  ASSERT_TRUE(tray) << tray.error();
  const auto item = registered_item(watcher);
  ASSERT_TRUE(item) << "the item never registered";

  EXPECT_EQ(property(bus, *item, "Title"), "바노롤");
  EXPECT_EQ(property(bus, *item, "Status"), "Active");
  // The icon: a PNG file in a private folder of the runtime directory.
  const fs::path icon = property(bus, *item, "IconName");
  EXPECT_EQ(icon.parent_path().parent_path(), runtime_dir_);
  EXPECT_TRUE(fs::is_regular_file(icon));
  EXPECT_EQ(fs::status(icon.parent_path()).permissions(), fs::perms::owner_all);

  // The menu as a panel reads it, then a click on its second entry.
  const std::string menu_path = property(bus, *item, "Menu");
  GVariant* layout = call(bus, item->sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<std::string> labels;
  std::vector<gint32> ids;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) {
      labels.emplace_back(label);
      ids.push_back(id);
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  EXPECT_EQ(labels, (std::vector<std::string>{"열기", "종료"}));

  ASSERT_EQ(ids.size(), 2u);
  GVariant* clicked = call(bus, item->sender, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", ids[1], "clicked", g_variant_new_int32(0), 0u));
  if (clicked) g_variant_unref(clicked);
  EXPECT_TRUE(spin_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit"}));

  // The icon goes with the tray.
  const auto icon_dir = (*tray)->icon_dir();
  tray->reset();
  EXPECT_FALSE(fs::exists(icon_dir));
}

// Shown only while a panel's host is registered and the watcher lists this
// program's item: it follows the watcher's signals and the watcher itself
// coming and going. (Under X11 with no watcher the library's fallback icon
// exists, but no legacy tray embeds it.)
TEST_F(tray_test, is_shown_only_while_a_host_is_registered) {
  auto tray = platform::indicator_tray::create(spec());
  ASSERT_TRUE(tray) << tray.error();
  const auto shown = [&tray] { return (*tray)->shown(); };
  const auto becomes = [&](bool expected) { return spin_until([&] { return shown() == expected; }); };
  EXPECT_FALSE(shown());

  {
    fake_status_notifier_watcher watcher(false);
    const auto item = registered_item(watcher);
    ASSERT_TRUE(item) << "the item never registered";
    ASSERT_TRUE(watcher.wait_until_answered(*item, spin_once)) << "the item never answered";
    EXPECT_FALSE(shown()) << "listed, but no host";
    watcher.set_host(true);
    EXPECT_TRUE(becomes(true)) << "a host registered";
    watcher.set_host(false);
    EXPECT_TRUE(becomes(false)) << "the host went away";
    watcher.set_host(true);
    EXPECT_TRUE(becomes(true));
  }
  EXPECT_TRUE(becomes(false)) << "the watcher went away";

  // A panel that starts later, its host already there.
  const fake_status_notifier_watcher later(true);
  EXPECT_TRUE(becomes(true)) << "a watcher came with a host";
}

// A watcher with a host that does not list the item (it forgot or dropped
// the registration, or the registration never completes, as when the library
// never makes it): not shown, and the indicator is made again, every few
// seconds, until the watcher lists it. Other signals of the watcher (another
// program's item coming and going more often than the retry) do not put
// that off, and a new watcher (a panel that restarts) after the re-makes
// were used up with the last one gets re-makes of its own. Every change of
// what is shown is recorded as the tray reports it.
TEST_F(tray_test, is_not_shown_while_the_item_is_not_listed_and_registers_again) {
  using registrations = fake_status_notifier_watcher::registrations;
  constexpr auto chatter_every = 500ms;
  static_assert(chatter_every * 3 < std::chrono::milliseconds(platform::indicator_tray::retry_after_ms));
  struct remake_case {
    const char* name;
    registrations at_first;
    bool dropped;             // listed at first, then dropped and forgotten
    bool chatty;              // another item comes and goes every `chatter_every` meanwhile
    bool restarted;           // the re-makes used up, the watcher goes and a new one (forgetting too) comes
    std::size_t made_before;  // registrations (with the last watcher) before the watcher lists them
  };
  for (const auto& c :
       {remake_case{"forgotten", registrations::forgotten, false, false, false, 2},
        remake_case{"never answered", registrations::unanswered, false, false, false, 3},
        remake_case{"dropped", registrations::listed, true, false, false, 2},
        remake_case{"forgotten by a chatty watcher", registrations::forgotten, false, true, false, 2},
        remake_case{"dropped by a chatty watcher", registrations::listed, true, true, false, 2},
        remake_case{"forgotten again after a restart", registrations::forgotten, false, false, true, 2}}) {
    SCOPED_TRACE(c.name);
    std::vector<bool> reported;
    std::optional<platform::indicator_tray*> self;
    std::optional<fake_status_notifier_watcher> watcher(std::in_place, true, c.at_first);
    auto tray = platform::indicator_tray::create(spec(), [&] {
      if (self) reported.push_back((**self).shown());
    });
    ASSERT_TRUE(tray) << tray.error();
    self = tray->get();
    const auto item = registered_item(*watcher);
    ASSERT_TRUE(item) << "the item never registered";
    ASSERT_TRUE(watcher->wait_until_answered(*item, spin_once)) << "the item never answered";
    EXPECT_EQ((*tray)->shown(), c.dropped);

    // Another program's item, in and out, while the test waits.
    auto next_chatter = std::chrono::steady_clock::now();
    bool other_listed = false;
    const auto registered = [&](std::size_t count) {
      if (c.chatty && std::chrono::steady_clock::now() >= next_chatter) {
        watcher->set_other_item(other_listed = !other_listed);
        next_chatter += chatter_every;
      }
      return watcher->wait_for_registrations(count, 0ms);
    };

    if (c.dropped) {
      reported.clear();
      watcher->take_registrations(registrations::forgotten);
      watcher->drop_items();
      ASSERT_TRUE(spin_until([&] { return !reported.empty(); }));
    }
    if (c.restarted) {
      // Each re-make registers, unless the library's own start-up race took
      // it (that indicator never registers, yet counts as a re-make): the
      // re-makes are used up once all have registered, or once none has come
      // for three times the wait between two.
      const std::size_t all = 1 + platform::indicator_tray::max_remakes;
      const auto quiet = 3 * std::chrono::milliseconds(platform::indicator_tray::retry_after_ms);
      std::size_t seen = 1;
      auto last_seen = std::chrono::steady_clock::now();
      ASSERT_TRUE(spin_until(
          [&] {
            for (; seen < all && registered(seen + 1); ++seen) last_seen = std::chrono::steady_clock::now();
            return seen == all || std::chrono::steady_clock::now() - last_seen > quiet;
          },
          60s))
          << "the re-makes were not used up";
      watcher.reset();
      watcher.emplace(true, registrations::forgotten);
    }
    // Unlisted a while on: made again, and registered anew, again and again.
    const bool again = spin_until([&] { return registered(c.made_before); }, 30s);
    ASSERT_TRUE(again) << "the indicator was not made again";
    if (c.chatty && other_listed) watcher->set_other_item(false);
    ASSERT_TRUE(watcher->wait_until_answered(*item, spin_once));
    EXPECT_FALSE((*tray)->shown());
    EXPECT_EQ(std::count(reported.begin(), reported.end(), true), 0) << "shown while not listed";

    // A watcher that lists it again: shown.
    watcher->take_registrations(registrations::listed);
    EXPECT_TRUE(spin_until([&] { return (*tray)->shown(); })) << "never shown again";
    self.reset();
  }
}

TEST_F(tray_test, fails_when_no_private_folder_can_be_made) {
  const auto file = runtime_dir_ / "plain-file";
  std::ofstream(file) << "x";
  g_setenv("XDG_RUNTIME_DIR", file.c_str(), TRUE);
  const auto tray = platform::indicator_tray::create(spec());
  ASSERT_FALSE(tray);
  EXPECT_NE(tray.error().find("cannot create the tray icon folder"), std::string::npos) << tray.error();
}

}  // namespace
