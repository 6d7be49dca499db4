#pragma once

// The Anthropic Messages API on 127.0.0.1 (HTTPS, test authority): POST
// "/v1/messages". A request without the right "x-api-key" gets 401 and one
// without "anthropic-version: 2023-06-01" gets 400, both in the API's error
// shape; the others get the scripted replies, by default a text block
// followed by a "respond" tool call with {"text":"분석"}.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.hpp"
#include "support/scripted_route.hpp"

namespace test_support {

class fake_anthropic {
 public:
  static constexpr std::string_view messages = "/v1/messages";

  explicit fake_anthropic(std::string api_key = "sk-ant-test-key");

  std::string base_url() const { return server_.base_url(); }
  fake_http_server& server() { return server_; }

  void script(std::vector<reply> replies) { route_->script(std::move(replies)); }
  void serve(reply r) { route_->serve(std::move(r)); }

  std::vector<recorded_request> requests() const { return server_.requests(); }

  // A Messages answer with these content blocks.
  static reply answer(nlohmann::json content);
  // A text block, then a "respond" tool call with `input`.
  static reply tool_answer(nlohmann::json input);

 private:
  std::string api_key_;
  std::shared_ptr<scripted_route> route_;
  // Last, so that it stops answering before what it answers with goes.
  fake_http_server server_;
};

}  // namespace test_support
