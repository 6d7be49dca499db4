#include "support/silent_secret_service.hpp"

#include <gio/gio.h>

namespace test_support {

namespace {

constexpr const char* name = "org.freedesktop.secrets";
constexpr guint32 primary_owner = 1;  // RequestName's DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER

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
  GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (!reply) return;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  owns_ = result == primary_owner;
}

silent_secret_service::~silent_secret_service() {
  if (!bus_) return;
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

}  // namespace test_support
