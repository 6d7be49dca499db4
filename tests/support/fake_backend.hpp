#pragma once

// The vendor's backend on 127.0.0.1 (HTTPS with the test authority, or plain
// HTTP): POST "/v1/riot/players", "/v1/ai/briefing" and "/v1/tts/speak",
// each answering only "Authorization: Bearer {token}" (anything else gets 401
// {"message":"invalid session"}) and otherwise its scripted replies. Every
// request is recorded with its exact body bytes. Further routes (accounts,
// payments, version) are added with route(), with or without the Bearer
// check.
//
//   test_support::fake_backend backend;
//   backend.script(fake_backend::briefing, {reply::json(R"({"message":"no"})", 500)});
//   auto client = BackendClient::create(http, ep, backend.base_url(), ...);

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http_server.hpp"
#include "support/scripted_route.hpp"

namespace test_support {

class fake_backend {
 public:
  static constexpr std::string_view players = "/v1/riot/players";
  static constexpr std::string_view briefing = "/v1/ai/briefing";
  static constexpr std::string_view speak = "/v1/tts/speak";

  enum class auth { bearer, none };

  // Standing answers: players [], briefing {"text":"브리핑"}, speech
  // {"segments":[]}.
  explicit fake_backend(std::string token = "session-token-1",
                        fake_http_server::tls mode = fake_http_server::tls::test_ca);

  std::string base_url() const { return server_.base_url(); }
  const std::string& token() const { return token_; }
  fake_http_server& server() { return server_; }

  // A route of its own; its standing answer is `standing`.
  void route(std::string_view path, fake_http_server::handler standing, auth check = auth::bearer);

  // The next requests of `path` get `replies` in order, then the standing answer.
  void script(std::string_view path, std::vector<reply> replies);
  // Every request of `path` from now on.
  void serve(std::string_view path, reply r);
  void serve(std::string_view path, fake_http_server::handler h);

  // The requests of `path` that passed the Bearer check or were refused, in arrival order.
  std::vector<recorded_request> requests(std::string_view path) const;
  std::vector<recorded_request> requests() const { return server_.requests(); }

 private:
  scripted_route& at(std::string_view path);

  std::string token_;
  fake_http_server server_;
  std::map<std::string, std::shared_ptr<scripted_route>, std::less<>> routes_;
};

}  // namespace test_support
