// The League-client watcher's costs:
//   1. one lockfile search over this machine's /proc (per pass, per process);
//   2. the CPU an idle program uses over 60 s with no League client, with the
//      watcher running and without it: two children of this program, side
//      by side, each measuring itself;
//   3. the time from a client's lockfile appearing to "lcu-connected", with
//      the real 3 s pause and the real /proc search (a process named
//      LeagueClientUx names the install folder);
//   4. 100 restarts of the fake client (new port, new password; a 50 ms pause
//      to keep it short): every one reconnects, and the open file
//      descriptors and threads are the same after as before.
// Usage: bench_lcu [idle seconds, default 60]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http/client.hpp"
#include "lcu/connection_state.hpp"
#include "lcu/discovery.hpp"
#include "lcu/loopback.hpp"
#include "lcu/watcher.hpp"
#include "app/app.hpp"
#include "process_list.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/task_group.hpp"
#include "support/fake_league_client.hpp"
#include "support/named_process.hpp"
#include "support/recording_page.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"
#include "wiring/services.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::size_t entries(const char* dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void install_services(std::string anchor) {
  auto s = std::make_shared<wiring::services>();
  s->processes = platform::make_proc_process_list();
  s->loopback_trust = std::make_shared<const http::trust>(http::trust::loopback(std::move(anchor)));
  wiring::install(s);
}

// ---- 1. one search over /proc ----------------------------------------------

void search_cost() {
  const auto list = platform::make_proc_process_list();
  const auto fallbacks = lcu::fallback_lockfiles(std::getenv("HOME"));
  const std::size_t processes = list->snapshot({}).size();
  for (int i = 0; i < 20; ++i) (void)lcu::find_lockfile(*list, fallbacks);
  // Rounds of 100 passes: the machine is shared, so the median and the best
  // round are both shown.
  std::vector<double> rounds;
  for (int r = 0; r < 9; ++r) {
    const auto t0 = clock_type::now();
    for (int i = 0; i < 100; ++i) (void)lcu::find_lockfile(*list, fallbacks);
    rounds.push_back(ms(clock_type::now() - t0) * 1000 / 100);
  }
  std::sort(rounds.begin(), rounds.end());
  const double n = static_cast<double>(processes);
  std::printf(
      "search over /proc      median %.0f us/pass (%.2f us/process), best %.0f us/pass (%.2f us/process), %zu "
      "processes\n",
      rounds[rounds.size() / 2], rounds[rounds.size() / 2] / n, rounds.front(), rounds.front() / n, processes);
}

// ---- 2. idle CPU, watcher or not ---------------------------------------------

// The child: the run time, the services and (with `watch`) the watcher, idle
// for `seconds`; prints its CPU time in % of one core.
int idle_child(bool watch, int seconds) {
  install_services(std::string(lcu::builtin_loopback_anchor()));
  const lib::app_handle app(runtime::executor());
  app.manage(std::make_shared<LcuConnectionState>());
  if (watch) app.long_lived().add(runtime::spawn(app.executor(), lcu::watcher::run(app)));
  std::this_thread::sleep_for(1s);  // start-up settles
  const double c0 = cpu_seconds();
  const auto t0 = clock_type::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = cpu_seconds() - c0;
  const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
  std::printf("%.4f\n", 100.0 * cpu / wall);
  std::fflush(stdout);
  app.long_lived().abort_all();
  app.long_lived().wait_for(2s);
  runtime::shutdown();
  wiring::install(nullptr);
  return 0;
}

// Starts this program as an idle child; its output goes to `out`.
pid_t start_child(const char* self, const char* mode, int seconds, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = self, flag = "--idle-child", m = mode, s = std::to_string(seconds);
  char* argv[] = {program.data(), flag.data(), m.data(), s.data(), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void idle_cpu(const char* self, int seconds) {
  const auto dir = test_support::make_temp_dir("bench-lcu-");
  const pid_t watching = start_child(self, "watch", seconds, dir / "watch.txt");
  const pid_t resting = start_child(self, "none", seconds, dir / "none.txt");
  waitpid(watching, nullptr, 0);
  waitpid(resting, nullptr, 0);
  double with = 0, without = 0;
  std::ifstream(dir / "watch.txt") >> with;
  std::ifstream(dir / "none.txt") >> without;
  fs::remove_all(dir);
  std::printf("idle CPU over %d s      watcher %.4f %%  without %.4f %%  added %.4f %% of one core\n", seconds, with,
              without, with - without);
}

// ---- 3. and 4. against the fake client --------------------------------------

struct watched_client {
  watched_client() {
    install_services(test_support::test_certs().ca_pem);
    app.manage(std::make_shared<LcuConnectionState>());
    app.set_page_sink(page);
  }
  ~watched_client() {
    tasks.abort_all();
    tasks.wait_for(5s);
    wiring::install(nullptr);
    fs::remove_all(install);
  }
  void start(lcu::watcher::options o) {
    tasks.add(runtime::spawn(app.executor(), lcu::watcher::run(app, std::move(o))));
  }

  fs::path install = test_support::make_temp_dir("League of Legends-");
  test_support::named_process league{"LeagueClientUx", {"--install-directory=" + install.string()}};
  test_support::fake_league_client client;
  lib::app_handle app{runtime::executor()};
  std::shared_ptr<test_support::recording_page> page = std::make_shared<test_support::recording_page>();
  runtime::task_group tasks;
};

void time_to_connect() {
  watched_client w;
  w.start(lcu::watcher::options::from_services());  // the real search and the real 3 s pause
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> phase_ms(0, 2999);
  std::vector<double> samples;
  for (int i = 1; i <= 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
    w.client.write_lockfile(w.install / "lockfile");
    const auto t0 = clock_type::now();
    if (!w.page->wait_count("lcu-connected", static_cast<std::size_t>(i), 10s)) {
      std::printf("lockfile to connected: no connection\n");
      return;
    }
    samples.push_back(ms(clock_type::now() - t0));
    fs::remove(w.install / "lockfile");
    w.client.restart("password-" + std::to_string(i));
    w.page->wait_count("lcu-disconnected", static_cast<std::size_t>(i), 10s);
  }
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  std::printf("lockfile to connected  mean %.0f ms  max %.0f ms  (%zu samples, lockfile written at random phases)\n",
              sum / static_cast<double>(samples.size()), samples.back(), samples.size());
}

void restarts() {
  watched_client w;
  auto o = lcu::watcher::options::from_services();
  o.pause = 50ms;
  w.client.write_lockfile(w.install / "lockfile");
  w.start(std::move(o));
  if (!w.client.wait_subscriptions(1, 10s)) {
    std::printf("restarts: no first connection\n");
    return;
  }
  const std::size_t fds = entries("/proc/self/fd");
  const std::size_t threads = entries("/proc/self/task");
  constexpr int total = 100;
  int reconnected = 0;
  const auto t0 = clock_type::now();
  for (int i = 1; i <= total; ++i) {
    w.client.restart("password-" + std::to_string(i));
    w.client.write_lockfile(w.install / "lockfile");
    if (w.client.wait_subscriptions(static_cast<std::size_t>(i + 1), 10s)) ++reconnected;
  }
  const auto took = clock_type::now() - t0;
  std::this_thread::sleep_for(200ms);  // the last summoner exchange settles
  std::printf("100 client restarts    %d/%d reconnected in %.1f s  fds %zu -> %zu  threads %zu -> %zu\n", reconnected,
              total, ms(took) / 1000, fds, entries("/proc/self/fd"), threads, entries("/proc/self/task"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--idle-child")
    return idle_child(std::string(argv[2]) == "watch", std::atoi(argv[3]));
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;

  search_cost();
  idle_cpu(argv[0], seconds);
  time_to_connect();
  restarts();
  runtime::shutdown();
  return 0;
}
