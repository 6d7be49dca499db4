/*
 * Plays the watcher on the session bus from one thread with a GLib main context of its own. run()
 * connects, exports the object, asks for the name and serves calls until the destructor quits the
 * loop. Tests act from their own threads: they change the state under mutex_, release it, then
 * emit the matching signal, so whoever reads on a signal finds the new state. Registrations go
 * into registered_, which the waits look at, and into items_, which the bus property shows, only
 * when listed.
 */
#include "support/fake_status_notifier_watcher.hpp"

#include <gio/gio.h>

#include <memory>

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

// A watcher lists an item that registered by its object path as the sender's
// unique name followed by the path, as KDE's does.
std::string entry(const fake_status_notifier_watcher::item& i) {
  // An item of :1.5 at /org/x/Item is listed as :1.5/org/x/Item; at the default path it is listed
  // as :1.5 alone.
  return i.path == "/StatusNotifierItem" ? i.sender : i.sender + i.path;
}

}  // namespace

fake_status_notifier_watcher::fake_status_notifier_watcher(bool host_registered, registrations mode)
    : host_registered_(host_registered), mode_(mode) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { run(); });
  // started_ is set when the name is acquired, when it is refused or lost, and when there is no
  // bus; owns_name() tells the first from the others.
  wait_until([this] { return started_; }, std::chrono::seconds(10));
}

fake_status_notifier_watcher::~fake_status_notifier_watcher() {
  // Quitting lets run() go on to its teardown on its own thread; the loop and context are released
  // after the join because run() uses both.
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void fake_status_notifier_watcher::run() {
  // Made the thread's default before anything is registered, since GDBus delivers method calls,
  // name callbacks and replies to the context that is the default where they were set up.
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
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* call, gpointer self) {
          auto* w = static_cast<fake_status_notifier_watcher*>(self);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* what = nullptr;
            // Borrowed from params; the item built next makes its own copy. From :1.5,
            // "/org/x/Item" gives that path, while "org.x.Item" gives /StatusNotifierItem, with
            // :1.5 as the sender either way.
            g_variant_get(params, "(&s)", &what);
            // Items give either their object path or their bus name.
            const item registered{sender, what && what[0] == '/' ? what : "/StatusNotifierItem"};
            registrations mode;
            {
              // Reading the mode and holding the call are one step under the lock. Split up, a
              // call could be held just after take_registrations had emptied unanswered_, and stay
              // there.
              const std::lock_guard lock(w->mutex_);
              w->registered_.push_back(registered);
              mode = w->mode_;
              if (mode == registrations::unanswered) w->unanswered_.emplace_back(registered, call);
            }
            w->changed_.notify_all();
            if (mode == registrations::unanswered) return;
            if (mode == registrations::listed) w->list(registered);
          }
          g_dbus_method_invocation_return_value(call, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer self) -> GVariant* {
          auto* w = static_cast<fake_status_notifier_watcher*>(self);
          const std::lock_guard lock(w->mutex_);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(w->host_registered_);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // What is left is RegisteredStatusNotifierItems. The array type is given up front so
          // that an empty list can be built too.
          GVariantBuilder entries;
          g_variant_builder_init(&entries, G_VARIANT_TYPE_STRING_ARRAY);
          for (const auto& i : w->items_) g_variant_builder_add(&entries, "s", entry(i).c_str());
          return g_variant_builder_end(&entries);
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

  // Registrations still held are refused as the watcher goes.
  for (const auto& [i, call] : unanswered_)
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.NoReply", "the watcher went away");
  unanswered_.clear();

  // The name and the object are given up while the connection is still open, since releasing the
  // name takes a message to the bus.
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

// Runs on the watcher's thread for a new registration and on the caller's for one released by
// take_registrations. Nothing looks for duplicates: an item that registers twice is listed twice.
void fake_status_notifier_watcher::list(const item& i) {
  {
    const std::lock_guard lock(mutex_);
    items_.push_back(i);
  }
  g_dbus_connection_emit_signal(bus_, nullptr, watcher_path, watcher_name, "StatusNotifierItemRegistered",
                                g_variant_new("(s)", entry(i).c_str()), nullptr);
}

void fake_status_notifier_watcher::take_registrations(registrations mode) {
  std::vector<std::pair<item, GDBusMethodInvocation*>> held;
  {
    const std::lock_guard lock(mutex_);
    mode_ = mode;
    // Swapped out so that the calls are answered without the lock, which list() takes. With two
    // held, listed sends signal, reply, signal, reply; forgotten sends two replies; unanswered
    // leaves both held.
    if (mode != registrations::unanswered) held.swap(unanswered_);
  }
  for (const auto& [i, call] : held) {
    if (mode == registrations::listed) list(i);
    g_dbus_method_invocation_return_value(call, nullptr);
  }
}

void fake_status_notifier_watcher::drop_items() {
  std::vector<item> dropped;
  {
    const std::lock_guard lock(mutex_);
    dropped.swap(items_);
  }
  for (const auto& i : dropped)
    g_dbus_connection_emit_signal(bus_, nullptr, watcher_path, watcher_name, "StatusNotifierItemUnregistered",
                                  g_variant_new("(s)", entry(i).c_str()), nullptr);
}

void fake_status_notifier_watcher::set_other_item(bool registered) {
  const item other{":0.0", "/org/example/OtherItem"};
  {
    const std::lock_guard lock(mutex_);
    // Removing first keeps a single entry however often this is called with true, though each call
    // sends its signal. The item is not added to registered_, so the waits don't see it.
    std::erase_if(items_, [&](const item& i) { return i.sender == other.sender; });
    if (registered) items_.push_back(other);
  }
  g_dbus_connection_emit_signal(bus_, nullptr, watcher_path, watcher_name,
                                registered ? "StatusNotifierItemRegistered" : "StatusNotifierItemUnregistered",
                                g_variant_new("(s)", entry(other).c_str()), nullptr);
}

// done runs with mutex_ held, so it reads the members directly and must not lock. changed_ is
// notified for registrations and name changes, not for items_ or mode_.
bool fake_status_notifier_watcher::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, done);
}

std::optional<fake_status_notifier_watcher::item> fake_status_notifier_watcher::wait_for_item(
    std::chrono::milliseconds limit) {
  if (!wait_until([this] { return !registered_.empty(); }, limit)) return std::nullopt;
  const std::lock_guard lock(mutex_);
  return registered_.front();
}

bool fake_status_notifier_watcher::wait_for_registrations(std::size_t count, std::chrono::milliseconds limit) {
  return wait_until([&] { return registered_.size() >= count; }, limit);
}

namespace {

// One read of an item's property, made on the watcher's thread; shared by
// the caller and the call, either of which may go first.
struct reading {
  // Guards done and text. bus, item and name are set before the read is posted and only read
  // afterwards, so they need no lock.
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::string text;
  GDBusConnection* bus;
  fake_status_notifier_watcher::item item;
  std::string name;
};

}  // namespace

// Posts the call to the watcher's thread and waits here for the answer. An empty result can also
// mean a value that is not a string, or a string that is really empty.
std::string fake_status_notifier_watcher::item_property(const item& i, const char* name,
                                                        const std::function<void()>& while_waiting) {
  auto r = std::make_shared<reading>();
  r->bus = bus_;
  r->item = i;
  r->name = name;
  // Three pointers hold the reading: the caller's, one freed with this posted task and one freed
  // by the reply callback. A reply that comes after the caller has given up still has somewhere to
  // write.
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer held) -> gboolean {
        const auto& read = *static_cast<std::shared_ptr<reading>*>(held);
        g_dbus_connection_call(
            read->bus, read->item.sender.c_str(), read->item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", read->name.c_str()), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              const std::unique_ptr<std::shared_ptr<reading>> answered(static_cast<std::shared_ptr<reading>*>(data));
              reading& out = **answered;
              // Null on an error or after the call's 10 s timeout. done is set all the same, so
              // the caller gets its empty text before its own 15 s deadline.
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              std::string text;
              if (reply) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) text = g_variant_get_string(value, nullptr);
                g_variant_unref(value);
                g_variant_unref(reply);
              }
              {
                const std::lock_guard lock(out.mutex);
                out.text = std::move(text);
                out.done = true;
              }
              out.done_changed.notify_all();
            },
            new std::shared_ptr<reading>(read));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<reading>(r), [](gpointer held) { delete static_cast<std::shared_ptr<reading>*>(held); });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::unique_lock lock(r->mutex);
  while (!r->done && std::chrono::steady_clock::now() < deadline) {
    if (!while_waiting) {
      r->done_changed.wait_until(lock, deadline);
      continue;
    }
    // Unlocked meanwhile, since the watcher's thread stores the answer under this lock. The
    // deadline is looked at only between runs, so while_waiting has to return for it to count.
    lock.unlock();
    while_waiting();
    lock.lock();
  }
  return r->done ? r->text : std::string();
}

// Two reads, each made after the one before has been answered: the first is
// answered once the item's process has sent everything it sent before, its
// questions to the watcher too, and its answer arrives here after the
// watcher has answered those (one thread, in order); the second is answered
// once the process has had those answers.
bool fake_status_notifier_watcher::wait_until_answered(const item& i, const std::function<void()>& while_waiting) {
  // A failed first read skips the second. An item whose Id is empty counts as unanswered.
  return !item_property(i, "Id", while_waiting).empty() && !item_property(i, "Id", while_waiting).empty();
}

}  // namespace test_support
