#pragma once

// A page sink that records what the native side sends, for headless tests.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace test_support {

class recording_page : public seams::page_sink {
 public:
  struct event {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  };
  struct answer {
    std::uint64_t id;
    bool ok;
    std::string value;
  };

  void deliver_event(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(m_);
    events_.push_back({std::string(name), std::string(payload)});
    cv_.notify_all();
  }
  void deliver_answer(std::uint64_t id, bool ok, std::string_view value) override {
    std::lock_guard lock(m_);
    answers_.push_back({id, ok, std::string(value)});
    cv_.notify_all();
  }

  std::vector<event> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  std::vector<answer> answers() const {
    std::lock_guard lock(m_);
    return answers_;
  }

  // Waits until `done` holds for the events so far, at most `limit`; gives
  // whether it held.
  template <class Pred>
  bool wait_events(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return done(std::as_const(events_)); });
  }

  // Waits until `n` events named `name` have arrived.
  bool wait_count(std::string_view name, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_events(
        [&](const std::vector<event>& es) {
          return static_cast<std::size_t>(
                     std::count_if(es.begin(), es.end(), [&](const event& e) { return e.name == name; })) >= n;
        },
        limit);
  }

  // Waits until the answer to `id` has arrived.
  std::optional<answer> wait_answer(std::uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    std::optional<answer> found;
    cv_.wait_for(lock, limit, [&] {
      for (const auto& a : answers_)
        if (a.id == id) found = a;
      return found.has_value();
    });
    return found;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<event> events_;
  std::vector<answer> answers_;
};

}  // namespace test_support
