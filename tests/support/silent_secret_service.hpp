#pragma once

// A Secret Service that never answers: owns org.freedesktop.secrets on the
// test's session bus and takes every call made to it without answering one,
// as a keyring waiting for its unlock prompt, or one that hangs, does.
// Callers wait for their own time-out (the bus's 25 s). A keyring that the
// bus has started already is ended first. The name goes with the object.

#include <atomic>
#include <cstddef>

typedef struct _GDBusConnection GDBusConnection;

namespace test_support {

class silent_secret_service {
 public:
  // Returns once the service owns its name (or failed to).
  silent_secret_service();
  ~silent_secret_service();
  silent_secret_service(const silent_secret_service&) = delete;
  silent_secret_service& operator=(const silent_secret_service&) = delete;

  bool owns_name() const { return owns_; }
  // The calls taken (and left unanswered) so far.
  std::size_t calls() const { return calls_; }

 private:
  GDBusConnection* bus_ = nullptr;
  bool owns_ = false;
  std::atomic<std::size_t> calls_{0};
};

}  // namespace test_support
