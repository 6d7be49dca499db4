#pragma once

// WebSocket client over TLS. Boost.Beast does the work, in one translation
// unit behind this interface. The library answers pings by itself; apart from
// that the client sends only what it is asked to. Every failure is a value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/client.hpp"

namespace http {

// The TLS side of a WebSocket connection; shared, never changed once built.
struct websocket_tls {
  trust trusted;
  // The signature schemes announced in the handshake, in OpenSSL's list form
  // and in order of preference ("RSA+SHA256:ed25519"); empty: OpenSSL's own.
  std::string signature_algorithms;
};

struct websocket_message {
  bool text = true;  // else binary
  std::string data;
};

class websocket {
 public:
  struct target {
    std::string address;  // an IP address (no name look-up, hence no SNI)
    std::uint16_t port = 0;
    std::string path = "/";
  };

  // Opens wss://address:port/path: TCP, TLS 1.2 or 1.3 with `tls`, then the
  // opening handshake with Host "address:port" and `headers` added.
  // `handshake_timeout` bounds the three steps together; after them the
  // connection has no time-out of its own.
  static awaitable<result<websocket>> connect(target to, header_list headers, std::shared_ptr<const websocket_tls> tls,
                                              std::optional<milliseconds> handshake_timeout);

  websocket(websocket&&) noexcept;
  websocket& operator=(websocket&&) noexcept;
  ~websocket();  // drops the connection without a closing handshake

  awaitable<result<void>> send_text(std::string text);

  // The next data message, up to 16 MiB. Fails once the connection has
  // ended: a Close message, the end of the stream, or a failure.
  awaitable<result<websocket_message>> read();

 private:
  struct impl;
  explicit websocket(std::unique_ptr<impl> p);
  std::unique_ptr<impl> p_;
};

}  // namespace http
