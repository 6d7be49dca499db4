#pragma once

// Commands called the way the page calls them: through the dispatcher, with
// a page sink that keeps events and answers on one timeline, so a test can
// tell what came before the answer and what after it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "lib/invoke.hpp"
#include "app/shared_settings.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"
#include "support/recording_page.hpp"

namespace test_support {

// A recording page that also lists everything it received in arrival order:
// "event {name} {payload}" and "answer {id}".
class timeline_page : public recording_page {
 public:
  void deliver_event(std::string_view name, std::string_view payload) override {
    {
      std::lock_guard lock(m_);
      timeline_.push_back("event " + std::string(name) + " " + std::string(payload));
    }
    recording_page::deliver_event(name, payload);
  }
  void deliver_answer(std::uint64_t id, bool ok, std::string_view value) override {
    {
      std::lock_guard lock(m_);
      timeline_.push_back("answer " + std::to_string(id));
    }
    recording_page::deliver_answer(id, ok, value);
  }
  std::vector<std::string> timeline() const {
    std::lock_guard lock(m_);
    return timeline_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> timeline_;
};

class page_calls {
 public:
  explicit page_calls(settings::Settings initial = {})
      : settings(std::make_shared<lib::SharedSettings>(std::move(initial))) {
    app.set_page_sink(page);
    app.manage(settings);
  }

  // Sends one invocation; the dispatcher must hand it back at once.
  std::uint64_t send(std::string name, nlohmann::json args = nlohmann::json::object()) {
    const auto id = next_id_++;
    const auto before = std::chrono::steady_clock::now();
    lib::dispatch(app, {name, std::move(args), lib::page_responder(app, id, name)});
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500))
        << name << " held up the caller";
    return id;
  }

  // Sends one invocation and waits for its answer.
  recording_page::answer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    const auto id = send(name, std::move(args));
    auto a = page->wait_answer(id);
    EXPECT_TRUE(a) << name << " was not answered";
    return a.value_or(recording_page::answer{id, false, "<no answer>"});
  }

  // Every answer to `id` so far (exactly one is expected).
  std::size_t answers_to(std::uint64_t id) const {
    std::size_t n = 0;
    for (const auto& a : page->answers()) n += a.id == id;
    return n;
  }

  std::shared_ptr<timeline_page> page = std::make_shared<timeline_page>();
  lib::app_handle app{runtime::executor()};
  std::shared_ptr<lib::SharedSettings> settings;

 private:
  std::uint64_t next_id_ = 1;
};

}  // namespace test_support
