/*
 * Turns a prompt and a JSON Schema into one tool-forced request and unwraps the tool call's input
 * from the reply. `analyze` builds the body, sends it and sorts the outcome in order: failed
 * sending, error status, unreadable JSON, missing tool input. Only a parsed body reaches
 * `tool_input`. The members are set at construction and only read by `analyze`, which copies them
 * into each request.
 */
#include "byok/anthropic.hpp"

#include <utility>

#include "http/status.hpp"
#include "json_value/record.hpp"
#include "json_value/writer.hpp"
#include "wiring/services.hpp"

namespace byok::anthropic {

namespace {

using nlohmann::json;

constexpr std::string_view tool_name = "respond";
constexpr std::string_view tool_description = "구조화된 분석 결과를 반환합니다.";
// 8,388,608 bytes, passed to the HTTP client as the limit for the answer's body.
constexpr std::size_t max_answer = 8u << 20;

}  // namespace

AnthropicClient::AnthropicClient(std::string api_key, http::client http, const config::endpoints& ep)
    : api_key_(std::move(api_key)),
      http_(std::move(http)),
      url_(ep.anthropic + std::string(messages_path)),
      connect_timeout_(ep.anthropic_connect_timeout) {}

AnthropicClient AnthropicClient::make(std::string api_key) {
  auto services = wiring::current();
  // Must come before `remote` is dereferenced below.
  if (!services->remote) wiring::throw_missing("remote HTTP client");
  return AnthropicClient(std::move(api_key), *services->remote, services->endpoints);
}

std::optional<json> tool_input(json answer) {
  if (!answer.is_object()) return std::nullopt;
  auto content = answer.find("content");
  if (content == answer.end() || !content->is_array()) return std::nullopt;
  for (json& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    // A "type" that is not a string simply compares unequal, so it needs no check of its own.
    if (type == block.end() || *type != "tool_use") continue;
    // Only the first tool call counts, with or without its input.
    if (auto input = block.find("input"); input != block.end()) return std::move(*input);
    return std::nullopt;
  }
  return std::nullopt;
}

runtime::awaitable<util::expected<json, backend::analysis_failure>> AnthropicClient::analyze(
    std::string prompt, json schema, std::uint32_t max_tokens) const {
  // `json::array` keeps "messages" and "tools" arrays even with a single element. The name in
  // "tool_choice" must match the one in "tools", so both use `tool_name`.
  const json body = {
      {"max_tokens", max_tokens},
      {"messages", json::array({{{"content", std::move(prompt)}, {"role", "user"}}})},
      {"model", model},
      {"tool_choice", {{"name", tool_name}, {"type", "tool"}}},
      {"tools",
       json::array({{{"description", tool_description}, {"input_schema", std::move(schema)}, {"name", tool_name}}})}};
  http::request req{.method = "POST",
                    .url = url_,
                    .headers = {{"x-api-key", api_key_},
                                {"anthropic-version", std::string(api_version)},
                                {"Content-Type", "application/json"}},
                    .body = json_value::writer().value(body).take(),
                    .connect_timeout = connect_timeout_,
                    .max_body = max_answer,
                    .follow_redirects = false};
  auto res = co_await http_.send(std::move(req));
  if (!res) {
    // An error status decides even when its body then broke off or ran over
    // the cap: that body is never read.
    const long status = res.error().answer_status;
    // A 500 whose body broke off reports its status; a 200 whose body ran over the cap falls
    // through to the client's own description.
    if (status != 0 && (status < 200 || status > 299))
      co_return util::unexpected(backend::analysis_error("서버 응답 " + http::status_text(status)));
    co_return util::unexpected(backend::analysis_error(res.error().message));
  }
  // Checked before parsing, so an error page that is not JSON still reports its status.
  if (!res->ok()) co_return util::unexpected(backend::analysis_error("서버 응답 " + http::status_text(res->status)));
  json answer = json_value::parse_or_discarded(res->body);
  if (answer.is_discarded()) co_return util::unexpected(backend::analysis_error(backend::body_decode_error));
  // `answer` is moved from here on. A JSON null as input still counts as an answer, since the
  // optional holds a value.
  if (auto input = tool_input(std::move(answer))) co_return std::move(*input);
  co_return util::unexpected(backend::analysis_error("응답 파싱 실패"));
}

}  // namespace byok::anthropic
