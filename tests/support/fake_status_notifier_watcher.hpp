#pragma once

// A panel's side of the StatusNotifier protocol on the session bus: owns
// org.kde.StatusNotifierWatcher, takes item registrations and says whether a
// host is registered, on a connection and a thread of its own, as a panel
// process would. The name goes with the object.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace test_support {

class fake_status_notifier_watcher {
 public:
  struct item {
    std::string sender;  // the item's unique bus name
    std::string path;    // its object path
  };

  // What the watcher does with an item's registration: lists it; answers
  // and forgets it, as one that has lost it would; or never answers (the
  // item's registration never completes, as when it was never made).
  enum class registrations { listed, forgotten, unanswered };

  // Returns once the watcher owns its name.
  explicit fake_status_notifier_watcher(bool host_registered, registrations mode = registrations::listed);
  ~fake_status_notifier_watcher();
  fake_status_notifier_watcher(const fake_status_notifier_watcher&) = delete;
  fake_status_notifier_watcher& operator=(const fake_status_notifier_watcher&) = delete;

  bool owns_name() const;

  // A host registers (StatusNotifierHostRegistered) or goes away
  // (StatusNotifierHostUnregistered); the property follows.
  void set_host(bool registered);

  // What is done with registrations from now on; those left unanswered
  // are answered (and listed, or not) when the mode is no longer unanswered.
  void take_registrations(registrations mode);
  // Forgets every item listed (StatusNotifierItemUnregistered for each).
  void drop_items();
  // Another program's item registers (StatusNotifierItemRegistered) or goes
  // away (StatusNotifierItemUnregistered); the list follows.
  void set_other_item(bool registered);

  // The first item that registered (listed or not), once one has; waits at
  // most `limit`.
  std::optional<item> wait_for_item(std::chrono::milliseconds limit);
  // Waits at most `limit` until `count` registrations have come, listed or not.
  bool wait_for_registrations(std::size_t count, std::chrono::milliseconds limit);
  // Once this returns true, the item's process has had the watcher's answer
  // to every question it asked (whether a host is registered, which items
  // are) before this call, provided the watcher sent it no signal meanwhile.
  // The item's process runs `while_waiting` while this waits, when it is
  // this one (15 s at most for each of two reads).
  bool wait_until_answered(const item& i, const std::function<void()>& while_waiting = {});

  // Reads a string property of the item, as a panel does, on the watcher's
  // own connection and thread: its answer comes after everything the item's
  // process sent the watcher before. Empty on failure.
  std::string item_property(const item& i, const char* name, const std::function<void()>& while_waiting = {});

 private:
  void run();
  // Lists `i` and says so (StatusNotifierItemRegistered).
  void list(const item& i);
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool host_registered_;
  registrations mode_;
  std::vector<std::pair<item, GDBusMethodInvocation*>> unanswered_;
  std::vector<item> registered_;  // every registration, in order
  std::vector<item> items_;       // those listed
  bool owned_ = false;
  bool started_ = false;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};

}  // namespace test_support
