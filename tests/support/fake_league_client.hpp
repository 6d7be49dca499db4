#pragma once

// A stand-in for the League client's local API: HTTPS and WSS on one
// ephemeral port of 127.0.0.1, behind the client's Basic authorization
// ("riot:<password>"). REST answers by path; a WebSocket that opens with the
// client's subscribe frame gets the next scripted list of frames. It can
// stop, or restart on a new port with a new password, like a client that
// restarts. Everything it saw is recorded for the tests.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class fake_league_client {
 public:
  enum class certificate {
    test_ca,     // test_certs().leaf: trusted by the tests' loopback anchor
    other_ca,    // test_certs().other_leaf: a rogue certificate
    ed448_only,  // test_certs().ed448_leaf: signs handshakes with ed448 only
    legacy,      // legacy_certs().leaf: SHA-1, under a version 1 root
  };

  struct frame {
    enum class kind { text, binary, ping, close };
    kind type = kind::text;
    std::string data;

    static frame text(std::string s) { return {kind::text, std::move(s)}; }
    static frame binary(std::string s) { return {kind::binary, std::move(s)}; }
    static frame ping() { return {kind::ping, {}}; }
    static frame close() { return {kind::close, {}}; }
    // The League client's event for a new game-flow phase (a JSON string).
    static frame phase(std::string_view name);
    // The same with "data" set to this JSON text (null, 5, ...).
    static frame phase_json(std::string_view data_json);
  };

  struct request_record {
    std::string path;
    bool authorized = false;
    bool upgrade = false;  // a WebSocket opening
  };

  // What the client announced in its TLS ClientHello.
  struct client_hello {
    std::vector<std::uint16_t> signature_schemes;  // code points, in order
    bool server_name = false;                      // an SNI extension was sent
  };

  explicit fake_league_client(certificate cert = certificate::test_ca, std::string password = "fake-password");
  ~fake_league_client();
  fake_league_client(const fake_league_client&) = delete;
  fake_league_client& operator=(const fake_league_client&) = delete;

  std::uint16_t port() const;
  std::string password() const;

  // Writes "LeagueClient:<pid>:<port>:<password>:<protocol>" to `file`.
  void write_lockfile(const std::filesystem::path& file, std::string_view protocol = "https") const;

  // The answer to GET `path`. Defaults: a current summoner, and for the
  // game-flow session the client's own 404 answer.
  void route(std::string path, int status, std::string body);

  // The frames for the next WebSocket that subscribes; each subscription
  // takes the next script, or none when they are used up. Sent in order;
  // the connection then stays open until a close frame, stop() or restart().
  void add_script(std::vector<frame> frames);

  // Sends `frames` now on every WebSocket that has subscribed and been sent
  // its script (the game going on while the program watches).
  void push(std::vector<frame> frames);

  // Closes every connection and stops listening.
  void stop();
  // stop(), then listens on a new port with `password`; gives the port.
  std::uint16_t restart(std::string password);

  // Waits until `n` WebSockets have subscribed in all, at most `limit`.
  bool wait_subscriptions(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  std::vector<std::string> first_frames() const;  // the first frame of every WebSocket
  std::vector<request_record> requests() const;
  std::size_t tls_handshakes() const;  // completed ones
  std::optional<client_hello> last_client_hello() const;

 private:
  struct impl;
  std::shared_ptr<impl> p_;
};

// The body the League client answers with when there is no game-flow
// session (HTTP 404).
inline constexpr std::string_view no_session_body =
    R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No gameflow session exists."})";

}  // namespace test_support
