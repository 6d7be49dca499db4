#include "support/fake_status_notifier_watcher.hpp"

#include <gio/gio.h>

namespace test_support {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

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
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

}  // namespace

fake_status_notifier_watcher::fake_status_notifier_watcher(bool host_registered) : host_registered_(host_registered) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { run(); });
  wait_until([this] { return started_; }, std::chrono::seconds(10));
}

fake_status_notifier_watcher::~fake_status_notifier_watcher() {
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void fake_status_notifier_watcher::run() {
  g_main_context_push_thread_default(context_);
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address)
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  g_free(address);

  guint object = 0;
  guint name = 0;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  if (bus_) {
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* call, gpointer self) {
          auto* w = static_cast<fake_status_notifier_watcher*>(self);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* what = nullptr;
            g_variant_get(params, "(&s)", &what);
            // Items give either their object path or their bus name.
            {
              const std::lock_guard lock(w->mutex_);
              w->items_.push_back({sender, what && what[0] == '/' ? what : "/StatusNotifierItem"});
            }
            w->changed_.notify_all();
            g_dbus_connection_emit_signal(bus, nullptr, watcher_path, watcher_name, "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", sender), nullptr);
          }
          g_dbus_method_invocation_return_value(call, nullptr);
        },
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer self) -> GVariant* {
          auto* w = static_cast<fake_status_notifier_watcher*>(self);
          const std::lock_guard lock(w->mutex_);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
            // Noted once the answer has gone out, after this call returns.
            struct asked {
              fake_status_notifier_watcher* watcher;
              std::string sender;
            };
            GSource* later = g_idle_source_new();
            g_source_set_callback(
                later,
                [](gpointer data) -> gboolean {
                  const auto* a = static_cast<asked*>(data);
                  {
                    const std::lock_guard inner(a->watcher->mutex_);
                    a->watcher->host_questions_.push_back(a->sender);
                  }
                  a->watcher->changed_.notify_all();
                  return G_SOURCE_REMOVE;
                },
                new asked{w, sender ? sender : ""}, [](gpointer data) { delete static_cast<asked*>(data); });
            g_source_attach(later, w->context_);
            g_source_unref(later);
            return g_variant_new_boolean(w->host_registered_);
          }
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          std::vector<const gchar*> senders;
          for (const auto& i : w->items_) senders.push_back(i.sender.c_str());
          return g_variant_new_strv(senders.data(), static_cast<gssize>(senders.size()));
        },
        nullptr,
        {}};
    object =
        g_dbus_connection_register_object(bus_, watcher_path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    name = g_bus_own_name_on_connection(
        bus_, watcher_name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* w = static_cast<fake_status_notifier_watcher*>(self);
          {
            const std::lock_guard lock(w->mutex_);
            w->owned_ = w->started_ = true;
          }
          w->changed_.notify_all();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* w = static_cast<fake_status_notifier_watcher*>(self);
          {
            const std::lock_guard lock(w->mutex_);
            w->owned_ = false;
            w->started_ = true;
          }
          w->changed_.notify_all();
        },
        this, nullptr);
  } else {
    {
      const std::lock_guard lock(mutex_);
      started_ = true;
    }
    changed_.notify_all();
  }

  g_main_loop_run(loop_);

  if (name) g_bus_unown_name(name);
  if (object) g_dbus_connection_unregister_object(bus_, object);
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_clear_object(&bus_);
  }
  g_dbus_node_info_unref(node);
  // Whatever the closing left behind runs before the context goes.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

bool fake_status_notifier_watcher::owns_name() const {
  const std::lock_guard lock(mutex_);
  return owned_;
}

void fake_status_notifier_watcher::set_host(bool registered) {
  {
    const std::lock_guard lock(mutex_);
    host_registered_ = registered;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, watcher_path, watcher_name,
                                registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
                                nullptr);
}

bool fake_status_notifier_watcher::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, done);
}

std::optional<fake_status_notifier_watcher::item> fake_status_notifier_watcher::wait_for_item(
    std::chrono::milliseconds limit) {
  if (!wait_until([this] { return !items_.empty(); }, limit)) return std::nullopt;
  const std::lock_guard lock(mutex_);
  return items_.front();
}

bool fake_status_notifier_watcher::wait_for_host_question(const std::string& sender, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        for (const auto& s : host_questions_)
          if (s == sender) return true;
        return false;
      },
      limit);
}

std::string fake_status_notifier_watcher::item_property(const item& i, const char* name) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, i.sender.c_str(), i.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (!reply) return {};
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

}  // namespace test_support
