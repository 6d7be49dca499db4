// The briefing road against fakes on 127.0.0.1 that each answer after a
// fixed latency, driven through the shell's listeners as the League-client
// watcher drives them.
//
// 1. Time from "lcu-game-start" to "briefing-ready", divided by the
//    latencies the pipeline has to wait for one after another: one reading
//    of the game, the backend's players, three mode analyses and the
//    narrator's merge (backend mode, all three modes on): 6 latencies.
//    Target: at most 1.1.
// 2. 100 start/stop cycles, each game stopped at a different point (at
//    once, while collecting, while analysing, while speaking): running
//    tasks, threads, open descriptors and resident memory after the cycles
//    against before them. Target: the same tasks, threads and descriptors,
//    memory within 2 MB.

#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/orchestrator/pipeline_world.hpp"
#include "app/events.hpp"
#include "app/shared_settings.hpp"
#include "orchestrator/pipeline.hpp"
#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;
using pipeline_test::world;
using test_support::fake_backend;
using test_support::recorded_request;
using test_support::reply;
using clock_type = std::chrono::steady_clock;

constexpr int timed_runs = 7;
constexpr int cycles = 100;

std::size_t entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct footprint {
  std::size_t tasks = runtime::running_tasks();
  std::size_t threads = entries("/proc/self/task");
  std::size_t descriptors = entries("/proc/self/fd");
  long rss = rss_kib();
};

reply after(reply r, std::chrono::milliseconds latency) {
  r.delay = latency;
  return r;
}

// The backend's ten players, all found.
std::string players_answer() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : pipeline_test::live_document(0)["allPlayers"])
    list.push_back({{"summonerName", p["riotIdGameName"]},
                    {"puuid", "puuid"},
                    {"team", p["team"]},
                    {"tier", "GOLD"},
                    {"rank", "II"}});
  return list.dump();
}

// Every fake of `w` answering after `latency`, backend mode with all modes.
settings::Settings prepare(world& w, std::chrono::milliseconds latency) {
  w.sign_in();
  w.game.serve(after(reply::json(pipeline_test::live_document(0).dump()), latency));
  w.backend.serve(fake_backend::players, after(reply::json(players_answer()), latency));
  w.backend.serve(fake_backend::briefing, after(reply::json(R"({"text":"분석 결과입니다."})"), latency));
  w.backend.serve(
      fake_backend::speak,
      after(reply::json(R"({"segments":[{"contentType":"audio/wav","audioBase64":"UklGRg=="}]})"), latency));
  auto s = w.through_backend();
  s.modes = {true, true, true};
  return s;
}

// The program's own pauses, not the tests' short ones.
void program_pauses(world& w) {
  wiring::services s = *wiring::current();
  const config::endpoints defaults;
  s.endpoints.live_players_poll = defaults.live_players_poll;
  s.endpoints.alert_poll = defaults.alert_poll;
  s.endpoints.speaker_wait = defaults.speaker_wait;
  w.installed.reset();
  w.installed.emplace(std::move(s));
}

std::size_t count(const world& w, std::string_view name) {
  const auto events = w.page->events();
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.name == name; }));
}

}  // namespace

int main() {
  // ---- 1. Start to briefing against the sequential latencies ----------------
  constexpr auto latency = 100ms;
  double ratio = 0;
  {
    world w;
    auto s = prepare(w, latency);
    program_pauses(w);
    w.app.manage(std::make_shared<lib::SharedSettings>(s));
    const auto games = orchestrator::listen_for_games(w.app);
    w.start_tasks();

    std::vector<double> runs_ms;
    for (int run = 0; run <= timed_runs; ++run) {  // run 0 warms up
      const auto ready_before = count(w, "briefing-ready");
      const auto start = clock_type::now();
      w.app.publish(lib::LcuGameStart{"1"});
      w.page->wait_count("briefing-ready", ready_before + 1, 30s);
      const auto took = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
      if (run > 0) runs_ms.push_back(took);
      w.app.publish(lib::LcuGameEnd{});
      (void)w.app.long_lived().wait_for(10s);
    }
    std::sort(runs_ms.begin(), runs_ms.end());
    const double median = runs_ms[runs_ms.size() / 2];
    const double sequential = 6 * std::chrono::duration<double, std::milli>(latency).count();
    ratio = median / sequential;
    std::printf("start -> briefing-ready (median of %d): %7.1f ms\n", timed_runs, median);
    std::printf("sequential latencies (6 x %lld ms):     %7.1f ms\n", static_cast<long long>(latency.count()),
                sequential);
    std::printf("ratio:                                  %7.3f   (target <= 1.1)\n", ratio);
  }

  // ---- 2. Start/stop cycles ---------------------------------------------------
  bool steady = false;
  {
    world w;
    auto s = prepare(w, 5ms);
    w.app.manage(std::make_shared<lib::SharedSettings>(s));
    const auto games = orchestrator::listen_for_games(w.app);
    w.start_tasks();

    // Stops the game at a point that depends on the cycle.
    auto cycle = [&](int i) {
      const auto ready = count(w, "briefing-ready");
      const auto analyzing = count(w, "players-collected");
      const auto states = count(w, "briefing-state");
      w.app.publish(lib::LcuGameStart{std::to_string(i)});
      switch (i % 4) {
        case 0:
          break;  // at once
        case 1:
          w.page->wait_count("briefing-state", states + 1, 10s);
          break;  // collecting
        case 2:
          w.page->wait_count("players-collected", analyzing + 1, 10s);
          break;  // analysing
        case 3:
          w.page->wait_count("briefing-ready", ready + 1, 10s);
          break;  // speaking
      }
      w.app.publish(lib::LcuGameEnd{});
      (void)w.app.long_lived().wait_for(10s);
      (void)w.backend.server().wait_pending(0);
      (void)w.game.server().wait_pending(0);
    };

    for (int i = 0; i < 4; ++i) cycle(i);  // warm up every path
    malloc_trim(0);
    const footprint before;
    for (int i = 0; i < cycles; ++i) cycle(i);
    malloc_trim(0);
    const footprint after;

    std::printf("\n%d start/stop cycles      before    after\n", cycles);
    std::printf("running tasks          %7zu  %7zu\n", before.tasks, after.tasks);
    std::printf("threads                %7zu  %7zu\n", before.threads, after.threads);
    std::printf("open descriptors       %7zu  %7zu\n", before.descriptors, after.descriptors);
    std::printf("resident memory (KiB)  %7ld  %7ld   (%+ld KiB; target within 2048)\n", before.rss, after.rss,
                after.rss - before.rss);
    steady = before.tasks == after.tasks && before.threads == after.threads &&
             before.descriptors == after.descriptors && after.rss - before.rss <= 2048;
  }
  return ratio <= 1.1 && steady ? 0 : 1;
}
