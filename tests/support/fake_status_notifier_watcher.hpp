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
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace test_support {

class fake_status_notifier_watcher {
 public:
  struct item {
    std::string sender;  // the item's unique bus name
    std::string path;    // its object path
  };

  // Returns once the watcher owns its name.
  explicit fake_status_notifier_watcher(bool host_registered);
  ~fake_status_notifier_watcher();
  fake_status_notifier_watcher(const fake_status_notifier_watcher&) = delete;
  fake_status_notifier_watcher& operator=(const fake_status_notifier_watcher&) = delete;

  bool owns_name() const;

  // A host registers (StatusNotifierHostRegistered) or goes away
  // (StatusNotifierHostUnregistered); the property follows.
  void set_host(bool registered);

  // The first item that registered, once one has; waits at most `limit`.
  std::optional<item> wait_for_item(std::chrono::milliseconds limit);
  // Waits at most `limit` until `sender` has asked whether a host is
  // registered and been answered.
  bool wait_for_host_question(const std::string& sender, std::chrono::milliseconds limit);

  // Reads a string property of the item, as a panel does, on the watcher's
  // own connection: its answer comes after everything the watcher sent the
  // item's process before. Empty on failure.
  std::string item_property(const item& i, const char* name);

 private:
  void run();
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool host_registered_;
  std::vector<item> items_;
  std::vector<std::string> host_questions_;  // who asked
  bool owned_ = false;
  bool started_ = false;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};

}  // namespace test_support
