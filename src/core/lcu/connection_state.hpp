#pragma once

#include <atomic>

// Whether the League client's lockfile has been read and its session is up.
// Written only by the client watcher; read by "lcu_status".
struct LcuConnectionState {
  std::atomic<bool> connected{false};
};
