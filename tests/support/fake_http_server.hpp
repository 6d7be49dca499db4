#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 (or another loopback address,
// such as ::1; ephemeral port), plain or over TLS with the test certificates. Each route answers with a reply that can
// also be slow, silent, or cut off; every request is recorded.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using header_list = std::vector<std::pair<std::string, std::string>>;

struct recorded_request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;  // without the "?"
  header_list headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct reply {
  enum class kind {
    answer,          // the whole reply
    silent,          // read the request, never answer
    close_mid_body,  // announce the whole body, send half, close
    stall_mid_body,  // announce the whole body, send half, wait forever
  };

  int status = 200;
  std::string reason = "OK";
  header_list headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the reply starts
  kind how = kind::answer;

  // How the body goes out when streamed: in pieces of `piece` bytes, each
  // written on its own (over TLS: a record of its own), `pause` apart; with
  // "Transfer-Encoding: chunked" in place of a Content-Length when
  // `chunked`. A body of `generated` bytes (generated_bytes) replaces
  // `body` when above 0 and is made piece by piece, never held whole.
  std::size_t piece = 0;
  std::chrono::milliseconds pause{0};
  bool chunked = false;
  std::uint64_t generated = 0;

  static reply json(std::string body, int status = 200);
  static reply text(std::string body, int status = 200);
  static reply stay_silent();
};

// `n` bytes of the fixed pattern of generated bodies, from `offset` on.
std::string generated_bytes(std::uint64_t offset, std::size_t n);

class fake_http_server {
 public:
  enum class tls { none, test_ca, other_ca };
  using handler = std::function<reply(const recorded_request&)>;

  explicit fake_http_server(tls mode = tls::test_ca, const std::string& address = "127.0.0.1");
  ~fake_http_server();
  fake_http_server(const fake_http_server&) = delete;
  fake_http_server& operator=(const fake_http_server&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT" (or http without TLS; "[::1]" on ::1).
  std::string base_url() const;

  // Exact path match; the path "*" answers every path without a route of its own.
  // Unrouted paths get 404.
  void route(std::string path, handler h);
  void route(std::string path, reply r);

  std::vector<recorded_request> requests() const;
  std::size_t count(std::string_view path) const;
  std::size_t connections() const;
  // Requests read and not yet answered, on connections the client still
  // holds open: an abandoned request leaves this count.
  std::size_t pending() const;

  // Block until `n` requests have arrived in all / until exactly `n` are
  // pending; false after `limit`.
  bool wait_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool wait_pending(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

}  // namespace test_support
