#include "support/silent_secret_service.hpp"

#include <gio/gio.h>
#include <signal.h>

#include <optional>

namespace test_support {

namespace {

constexpr const char* name = "org.freedesktop.secrets";
constexpr guint32 primary_owner = 1;  // RequestName's DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
constexpr guint32 do_not_queue = 4;   // DBUS_NAME_FLAG_DO_NOT_QUEUE

// The bus's answer to `method` (a call of org.freedesktop.DBus answered by
// one number), or none.
std::optional<guint32> bus_call(GDBusConnection* bus, const char* method, GVariant* args) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result;
}

bool request_name(GDBusConnection* bus) {
  return bus_call(bus, "RequestName", g_variant_new("(su)", name, do_not_queue)) == primary_owner;
}

}  // namespace

silent_secret_service::silent_secret_service() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return;
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus_) return;
  // Every call that comes in is taken off the connection here, on its worker
  // thread, and never answered; the bus's own answers pass.
  g_dbus_connection_add_filter(
      bus_,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) -> GDBusMessage* {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        ++static_cast<silent_secret_service*>(self)->calls_;
        g_object_unref(message);
        return nullptr;
      },
      this, nullptr);
  owns_ = request_name(bus_);
  if (owns_) return;
  // A keyring that the test's bus has started for an earlier program (the bus
  // starts one on the first call) holds the name and does not give it up:
  // it goes, as at the end of a session.
  const auto owner = bus_call(bus_, "GetConnectionUnixProcessID", g_variant_new("(s)", name));
  if (!owner || *owner <= 1) return;
  kill(static_cast<pid_t>(*owner), SIGTERM);
  for (int i = 0; i < 100 && !owns_; ++i) {
    g_usleep(50 * 1000);
    owns_ = request_name(bus_);
  }
}

silent_secret_service::~silent_secret_service() {
  if (!bus_) return;
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

}  // namespace test_support
