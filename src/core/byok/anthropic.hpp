#pragma once

// The Anthropic Messages API with the user's own key, as an AiProvider. One
// analyze is one request that forces the model to answer through the tool
// "respond", whose input schema is the caller's schema: the answer is the
// tool call's input. No time-out besides the connect time-out, no retry, no
// redirect; nothing is logged and the key appears in no error text.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/providers.hpp"
#include "config/endpoints.hpp"
#include "http/client.hpp"

namespace byok::anthropic {

inline constexpr std::string_view model = "claude-haiku-4-5-20251001";
inline constexpr std::string_view api_version = "2023-06-01";
inline constexpr std::string_view messages_path = "/v1/messages";

class AnthropicClient final : public backend::AiProvider {
 public:
  // Sends to `ep.anthropic` with its connect time-out through `http`. The
  // key is sent as given, the empty text included; a key that cannot be a
  // header value fails each request before anything is sent.
  AnthropicClient(std::string api_key, http::client http, const config::endpoints& ep);

  // The program's client: the installed services' remote HTTP client and
  // endpoints.
  static AnthropicClient make(std::string api_key);

  // Success: the input of the first "tool_use" block of the answer's
  // "content", whatever its type. Otherwise a failed request, its detail:
  //   sending failed          the client's description
  //   status outside 2xx      "서버 응답 {code} {reason}"
  //   body not JSON           "error decoding response body"
  //   no tool input           "응답 파싱 실패"
  runtime::awaitable<util::expected<nlohmann::json, backend::analysis_failure>> analyze(
      std::string prompt, nlohmann::json schema, std::uint32_t max_tokens) const override;

 private:
  std::string api_key_;
  http::client http_;
  std::string url_;
  std::chrono::milliseconds connect_timeout_;
};

// The input of the first "tool_use" block of a Messages answer, or nothing
// when there is none or that block has no "input". The input is moved out of
// `answer`.
std::optional<nlohmann::json> tool_input(nlohmann::json answer);

}  // namespace byok::anthropic
