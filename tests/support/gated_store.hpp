#pragma once

// A credential store in memory behind a gate. While the gate is closed every
// call waits at it, as the calls of a keyring that waits for its unlock prompt
// (or never answers) do; opening it lets them through. The gate opens by
// itself after a limit, so that a program that wrongly waits for the store
// fails its test rather than hanging it. Each call is recorded as it begins
// ("read riot_key", "write riot_key", "remove riot_key").

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "settings/secure_store.hpp"

namespace test_support {

class gated_store : public secure_store::credential_store {
 public:
  void close(std::chrono::milliseconds opens_after = std::chrono::seconds(30)) {
    std::lock_guard lock(m_);
    open_ = false;
    opens_at_ = std::chrono::steady_clock::now() + opens_after;
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    changed_.notify_all();
  }
  // What the store holds under `entry` ("" for nothing), past the gate.
  std::string stored(std::string_view entry) {
    auto secret = inner_.read(entry);
    return secret ? *secret : std::string();
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(m_);
    return calls_;
  }
  // Waits until `n` calls have begun, at most `limit`.
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }

  util::expected<std::string, secure_store::store_error> read(std::string_view entry) override {
    pass("read", entry);
    return inner_.read(entry);
  }
  util::expected<void, secure_store::store_error> write(std::string_view entry, std::string_view secret) override {
    pass("write", entry);
    return inner_.write(entry, secret);
  }
  util::expected<void, secure_store::store_error> remove(std::string_view entry) override {
    pass("remove", entry);
    return inner_.remove(entry);
  }

 private:
  // Records the call and waits at the gate.
  void pass(std::string_view what, std::string_view entry) {
    std::unique_lock lock(m_);
    calls_.push_back(std::string(what) + " " + std::string(entry));
    changed_.notify_all();
    changed_.wait_until(lock, opens_at_, [&] { return open_; });
  }

  mutable std::mutex m_;
  std::condition_variable changed_;
  bool open_ = true;
  std::chrono::steady_clock::time_point opens_at_;
  std::vector<std::string> calls_;
  secure_store::memory_store inner_;
};

}  // namespace test_support
