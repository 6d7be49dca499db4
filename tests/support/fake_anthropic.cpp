#include "support/fake_anthropic.hpp"

namespace test_support {

namespace {

reply api_error(int status, std::string reason, std::string type, std::string message) {
  nlohmann::json body = {{"type", "error"}, {"error", {{"type", std::move(type)}, {"message", std::move(message)}}}};
  reply r = reply::json(body.dump(), status);
  r.reason = std::move(reason);
  return r;
}

}  // namespace

fake_anthropic::fake_anthropic(std::string api_key)
    : api_key_(std::move(api_key)), route_(std::make_shared<scripted_route>([](const recorded_request&) {
        return tool_answer(nlohmann::json{{"text", "분석"}});
      })) {
  server_.route(std::string(messages), [this](const recorded_request& req) {
    if (req.header("x-api-key") != api_key_)
      return api_error(401, "Unauthorized", "authentication_error", "invalid x-api-key");
    if (req.header("anthropic-version") != "2023-06-01")
      return api_error(400, "Bad Request", "invalid_request_error", "anthropic-version: header is required");
    return route_->answer(req);
  });
}

reply fake_anthropic::answer(nlohmann::json content) {
  nlohmann::json body = {{"id", "msg_test"},
                         {"type", "message"},
                         {"role", "assistant"},
                         {"model", "claude-haiku-4-5-20251001"},
                         {"content", std::move(content)},
                         {"stop_reason", "tool_use"},
                         {"usage", {{"input_tokens", 12}, {"output_tokens", 34}}}};
  return reply::json(body.dump());
}

reply fake_anthropic::tool_answer(nlohmann::json input) {
  return answer(nlohmann::json::array(
      {{{"type", "text"}, {"text", "도구로 답합니다."}},
       {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "respond"}, {"input", std::move(input)}}}));
}

}  // namespace test_support
