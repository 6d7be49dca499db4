// The settings file: load (read, parse, merge over the defaults, read the
// record) and save (prompt check, pretty text, temporary file, fsync,
// rename), for the default record and for one with 200 item rules. Runs in
// a scratch HOME and prints the time per operation.

#include <chrono>
#include <cstdio>
#include <string>

#include "settings/settings_file.hpp"
#include "support/temp_home.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

template <class F>
void measure(const char* what, int rounds, F&& run) {
  for (int i = 0; i < rounds / 10 + 1; ++i) run();  // warm up
  const auto t0 = clock_type::now();
  for (int i = 0; i < rounds; ++i) run();
  const double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count() / rounds;
  std::printf("%-40s %10.1f us/op\n", what, us);
}

void bench_record(const char* name, const settings::Settings& record) {
  const std::string label(name);
  if (!settings::save(record)) {
    std::fprintf(stderr, "save failed\n");
    return;
  }
  measure((label + ": load").c_str(), 2'000, [] {
    auto s = settings::load();
    if (s.gameCount == 12345) std::puts("");  // keep the result alive
  });
  measure((label + ": save").c_str(), 500, [&] { (void)settings::save(record); });
  measure((label + ": serialize_pretty").c_str(), 2'000, [&] {
    auto text = record.serialize_pretty();
    if (text.empty()) std::puts("");
  });
}

}  // namespace

int main() {
  test_support::temp_home home;
  bench_record("default record", settings::Settings::defaults());

  settings::Settings many;
  many.itemAlertRules.clear();
  for (int i = 0; i < 200; ++i)
    many.itemAlertRules.push_back({3000 + i, "아이템 " + std::to_string(i), i % 2 ? "team" : "laner", i % 3 != 0});
  bench_record("200 item rules", many);
  return 0;
}
