// The update download end to end, from the loopback package server (HTTPS
// with the test authority, 16 KiB pieces) through "download_and_apply_update"
// into a private folder, the digest computed while the body streams, up to
// the (recording) installer launcher.
//
// Prints, for a 50 MB and a 200 MB package: the time, the throughput, and
// the program's resident memory before and at its peak during the download
// (sampled every 2 ms from /proc/self/status). The growth should not follow
// the file's size: the body is never held whole.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/update.hpp"
#include "http/client.hpp"
#include "support/async.hpp"
#include "support/fake_download.hpp"
#include "support/services.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"
#include "text/sha256.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t piece = 16u << 10;

class quiet_launcher : public seams::installer_launcher {
 public:
  util::expected<void, std::string> launch(const std::vector<std::string>&) override {
    ++launched;
    return {};
  }
  int launched = 0;
};

class counting_page : public seams::page_sink {
 public:
  void deliver_event(std::string_view, std::string_view) override { ++events; }
  void deliver_answer(std::uint64_t, bool, std::string_view) override {}
  std::atomic<int> events = 0;
};

// Resident memory in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::string digest_of_generated(std::uint64_t size) {
  text::sha256 h;
  for (std::uint64_t at = 0; at < size; at += 1u << 20)
    h.update(test_support::generated_bytes(at, static_cast<std::size_t>(std::min<std::uint64_t>(1u << 20, size - at))));
  return h.hex_digest();
}

void run(std::uint64_t size) {
  const auto root = test_support::make_temp_dir("varnolol-bench-");
  setenv("XDG_CACHE_HOME", root.c_str(), 1);
  const std::string digest = digest_of_generated(size);

  test_support::io_thread io;
  test_support::fake_download site;
  site.serve(test_support::fake_download::generated_package(size, piece));
  wiring::services s;
  s.remote = std::make_shared<const http::client>(
      *http::client::create(io.executor(), http::trust::anchor(test_support::test_certs().ca_pem)));
  test_support::installed_services installed(std::move(s));

  lib::app_handle app(io.executor());
  auto page = std::make_shared<counting_page>();
  app.set_page_sink(page);
  app.set_exit_hook([](int) {});
  auto state = std::make_shared<commands::UpdateState>();
  state->announce({.latest = "1.1.0", .downloadUrl = site.url(), .sha256 = digest});
  auto launcher = std::make_shared<quiet_launcher>();

  const long before = resident_kib();
  std::atomic<bool> done = false;
  std::atomic<long> peak = before;
  std::thread sampler([&] {
    while (!done) {
      const long now = resident_kib();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(2ms);
    }
  });

  const auto start = std::chrono::steady_clock::now();
  auto result = test_support::run_async(commands::download_and_apply_update(app, state, launcher, site.url(), digest));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  sampler.join();

  const double mb = static_cast<double>(size) / 1e6;
  std::printf(
      "%6.0f MB  %s  %6.2f s  %7.1f MB/s  rss before %6.1f MiB  peak %6.1f MiB  growth %5.1f MiB  "
      "progress events %d\n",
      mb, result && launcher->launched == 1 ? "verified" : "FAILED  ", seconds, mb / seconds,
      static_cast<double>(before) / 1024, static_cast<double>(peak.load()) / 1024,
      static_cast<double>(peak.load() - before) / 1024, page->events.load());
  if (!result) std::printf("  %s\n", result.error().c_str());
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace

int main() {
  run(50'000'000);
  run(200'000'000);
  return 0;
}
