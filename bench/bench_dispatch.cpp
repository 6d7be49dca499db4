// 100,000 immediate invocations (get_default_prompts, normalize_champion_key)
// and 10,000 task invocations (load_settings) through the dispatcher, each
// answered to a page sink. Prints microseconds per invocation.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "lcu/connection_state.hpp"
#include "lib/invoke.hpp"
#include "app/shared_settings.hpp"
#include "runtime/runtime.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

class counting_page : public seams::page_sink {
 public:
  void deliver_event(std::string_view, std::string_view) override {}
  // Event and answer texts are dropped, so the sink itself costs little in the measured time.
  void deliver_answer(std::uint64_t, bool ok, std::string_view) override {
    ok_ += ok;
    // Release pairs with the acquire load in main: once main sees the last answer counted, the
    // writes made before each increment are visible to it.
    done_.fetch_add(1, std::memory_order_release);
  }
  std::atomic<long> done_{0};
  long ok_ = 0;
};

void report(const char* what, long n, clock_type::duration d) {
  std::printf("%-34s %8.2f us/invocation\n", what, std::chrono::duration<double, std::micro>(d).count() / n);
}

}  // namespace

int main() {
  lib::app_handle app(runtime::executor());
  auto page = std::make_shared<counting_page>();
  app.set_page_sink(page);
  app.manage(std::make_shared<LcuConnectionState>());
  app.manage(std::make_shared<lib::SharedSettings>(settings::Settings{}));

  constexpr long immediate = 100'000, tasks = 10'000;
  auto t0 = clock_type::now();
  // Nothing waits on done_ after this loop, so t1 - t0 covers just the dispatch calls. The printed
  // figure is a mean over 50,000 calls of each command.
  for (long i = 0; i < immediate; ++i) {
    const bool prompts = i % 2 == 0;
    nlohmann::json args = prompts ? nlohmann::json::object() : nlohmann::json{{"key", "monkeyking"}};
    const char* name = prompts ? "get_default_prompts" : "normalize_champion_key";
    lib::dispatch(app, {name, std::move(args), lib::page_responder(app, i, name)});
  }
  auto t1 = clock_type::now();
  // Answers already counted would otherwise end the wait below at once, as 100,000 is past 10,000.
  page->done_ = 0;
  // Sends without waiting for answers, so the figure is the time to the last answer divided by
  // 10,000, not the latency of a lone call.
  for (long i = 0; i < tasks; ++i)
    lib::dispatch(app, {"load_settings", nlohmann::json::object(), lib::page_responder(app, i, "load_settings")});
  while (page->done_.load(std::memory_order_acquire) < tasks) std::this_thread::yield();
  auto t2 = clock_type::now();

  report("immediate (prompts, champion key)", immediate, t1 - t0);
  report("task (load_settings)", tasks, t2 - t1);
  return 0;
}
