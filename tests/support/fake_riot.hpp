#pragma once

// A fake Riot Games Web API on 127.0.0.1 over TLS (the test certificates).
//
// The routing value travels as the first path segment: give the client
// `riot_base()` ("https://127.0.0.1:PORT/{route}") as its Riot address, and a
// request for the "asia" cluster arrives as "/asia/riot/account/v1/...".
// Paths are matched as sent, still percent-encoded.
//
// A scripted path answers its replies in turn, the last one again and again;
// an unscripted path answers 404, and a request without the expected
// "X-Riot-Token" answers 401. Every reply waits the common latency first.
// Each request is recorded with its arrival time and the number of requests
// in flight at that moment: arrived and not yet due to be answered (a silent
// reply never is), itself included.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http_server.hpp"

namespace test_support {

class fake_riot {
 public:
  using clock = std::chrono::steady_clock;

  struct request_record {
    std::string target;  // path and query as sent
    std::string path;
    std::optional<std::string> token;  // "X-Riot-Token"
    clock::time_point started;         // when the request arrived
    std::size_t in_flight = 0;         // at arrival, itself included
  };

  explicit fake_riot(std::string api_key = "test-riot-key");
  ~fake_riot();
  fake_riot(const fake_riot&) = delete;
  fake_riot& operator=(const fake_riot&) = delete;

  // "https://127.0.0.1:PORT/{route}", for config::endpoints::riot.
  std::string riot_base() const;
  const std::string& api_key() const;

  void answer(std::string path, reply r);
  void script(std::string path, std::vector<reply> replies);
  // Added before every reply.
  void set_latency(std::chrono::milliseconds latency);

  std::vector<request_record> requests() const;
  std::size_t count(std::string_view path) const;
  std::size_t peak_in_flight() const;
  // The smallest gap between two consecutive arrivals; nothing with fewer
  // than two requests.
  std::optional<clock::duration> smallest_gap() const;
  // Blocks until `n` requests have arrived; false after `timeout`.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct state;
  std::shared_ptr<state> s_;
  fake_http_server server_;
};

}  // namespace test_support
