// The tray registers with a StatusNotifier watcher on the session bus and
// serves its menu there. The watcher here is a small fake on a private bus;
// the test then reads the item and its menu over D-Bus like a panel would,
// and clicks "종료".

#include "tray.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assets/app_config.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// A panel's side of the protocol: takes registrations and says a host exists.
struct fake_watcher {
  std::string item_sender;
  std::string item_path;
  bool name_owned = false;

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* call, gpointer self) {
    auto* w = static_cast<fake_watcher*>(self);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* what = nullptr;
      g_variant_get(params, "(&s)", &what);
      w->item_sender = sender;
      // Items give either their object path or their bus name.
      w->item_path = what && what[0] == '/' ? what : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer self) {
    auto* w = static_cast<fake_watcher*>(self);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    const gchar* none[] = {nullptr};
    const gchar* one[] = {w->item_sender.c_str(), nullptr};
    return g_variant_new_strv(w->item_sender.empty() ? none : one, -1);
  }
};

// Runs the default main context until `done` or 10 seconds.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
  spin_until([&] { return p.done; });
  if (!p.reply) ADD_FAILURE() << method << ": " << p.error;
  return p.reply;
}

std::string property(GDBusConnection* bus, const fake_watcher& w, const char* name) {
  GVariant* reply = call(bus, w.item_sender, w.item_path, "org.freedesktop.DBus.Properties", "Get",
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

TEST_F(tray_test, registers_with_the_watcher_and_serves_its_menu) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);

  fake_watcher watcher;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  const GDBusInterfaceVTable vtable{&fake_watcher::on_call, &fake_watcher::on_property, nullptr, {}};
  const guint object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                         &watcher, nullptr, nullptr);
  const guint name = g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer w) { static_cast<fake_watcher*>(w)->name_owned = true; }, nullptr,
      &watcher, nullptr);
  ASSERT_TRUE(spin_until([&] { return watcher.name_owned; }));

  auto tray = platform::indicator_tray::create(spec());
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(spin_until([&] { return !watcher.item_sender.empty(); })) << "the item never registered";

  EXPECT_EQ(property(bus, watcher, "Title"), "바노롤");
  EXPECT_EQ(property(bus, watcher, "Status"), "Active");
  // The icon: a PNG file in a private folder of the runtime directory.
  const fs::path icon = property(bus, watcher, "IconName");
  EXPECT_EQ(icon.parent_path().parent_path(), runtime_dir_);
  EXPECT_TRUE(fs::is_regular_file(icon));
  EXPECT_EQ(fs::status(icon.parent_path()).permissions(), fs::perms::owner_all);

  // The menu as a panel reads it, then a click on its second entry.
  const std::string menu_path = property(bus, watcher, "Menu");
  GVariant* layout = call(bus, watcher.item_sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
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
  GVariant* clicked = call(bus, watcher.item_sender, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", ids[1], "clicked", g_variant_new_int32(0), 0u));
  if (clicked) g_variant_unref(clicked);
  EXPECT_TRUE(spin_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit"}));

  // The icon goes with the tray.
  const auto icon_dir = (*tray)->icon_dir();
  tray->reset();
  EXPECT_FALSE(fs::exists(icon_dir));

  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(bus, object);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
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
