// 1,000 sequential GETs and 1,000 GETs with 50 in flight against the fake
// HTTPS server on 127.0.0.1. Prints requests per second and time per request.

#include <chrono>
#include <cstdio>
#include <vector>

#include "http/client.hpp"
#include "runtime/runtime.hpp"
#include "support/async.hpp"
#include "support/fake_http_server.hpp"
#include "support/test_certs.hpp"

namespace {

using runtime::awaitable;
using clock_type = std::chrono::steady_clock;

constexpr int total = 1000;
// Must divide total, because the concurrent run sends whole batches: 1000 / 50 = 20. With 60 it
// would send 17 batches, or 1,020 requests, and the success check in main would fail.
constexpr int in_flight = 50;

void report(const char* what, clock_type::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  // Both figures derive from the whole run's elapsed time: 0.5 s gives 2000 req/s and 500
  // us/request. For the concurrent run the latter is a share of that time, not a request's
  // latency.
  std::printf("%-22s %8.0f req/s  %8.1f us/request\n", what, total / s, s * 1e6 / total);
}

}  // namespace

int main() {
  test_support::fake_http_server server;
  server.route("/ping", test_support::reply::json(R"({"ok":true})"));
  auto client = *http::client::create(runtime::executor(), http::trust::anchor(test_support::test_certs().ca_pem));
  const std::string url = server.base_url() + "/ping";

  // The coroutine reaches client and url through the closure, so the named lambda has to outlive
  // every run. A failed send becomes -1 and is not counted as a success.
  auto get = [&]() -> awaitable<int> {
    http::request req{.url = url};
    auto r = co_await client.send(std::move(req));
    co_return r ? static_cast<int>(r->status) : -1;
  };
  auto sequential = [&]() -> awaitable<int> {
    int ok = 0;
    for (int i = 0; i < total; ++i) ok += co_await get() == 200;
    co_return ok;
  };
  auto concurrent = [&]() -> awaitable<int> {
    int ok = 0;
    // A new batch starts only after the previous one has been collected, so the load drains at
    // each batch's end.
    for (int done = 0; done < total; done += in_flight) {
      std::vector<awaitable<int>> batch;
      for (int i = 0; i < in_flight; ++i) batch.push_back(get());
      for (int s : co_await runtime::await_all(std::move(batch))) ok += s == 200;
    }
    co_return ok;
  };

  test_support::run_async(get());  // warm up: connect and handshake once
  auto t0 = clock_type::now();
  const int seq_ok = test_support::run_async(sequential());
  auto t1 = clock_type::now();
  const int par_ok = test_support::run_async(concurrent());
  auto t2 = clock_type::now();
  report("sequential", t1 - t0);
  report("50 in flight", t2 - t1);
  std::printf("successful: %d + %d of %d\n", seq_ok, par_ok, 2 * total);
  return seq_ok + par_ok == 2 * total ? 0 : 1;
}
