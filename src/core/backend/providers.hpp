#pragma once

// The two remote services of a briefing, each served either through the
// vendor's backend on the user's session or with the user's own keys:
//
//   AiProvider   analyze(prompt, schema, max_tokens) -> JSON value or analysis_failure
//                BackendClient, byok::anthropic::AnthropicClient
//   TtsProvider  synthesize(text, voice, ...)        -> TtsAudio or ServiceError
//                BackendClient, byok::tts::TtsClient
//
// Providers are immutable after construction: one provider may serve calls
// from several tasks at once, and no call takes a lock. Arguments are taken by
// value, so a call never refers to its caller's variables once started.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace backend {

// Speech for one text: one complete audio file per segment, in playing
// order (possibly none), all of one media type.
struct TtsAudio {
  std::vector<std::string> segments;
  std::string mime = "audio/wav";
};

// Why a speech request (or an account call of the backend) failed.
struct ServiceError {
  // The service answered with an error status; the text was made from its
  // answer.
  struct Message {
    std::string text;
  };
  // Building, sending or reading failed, the body did not decode, or the
  // status was one the client does not accept.
  struct Network {
    http::error error;
  };

  std::variant<Message, Network> value;

  static ServiceError message(std::string text) { return {Message{std::move(text)}}; }
  static ServiceError network(http::error e) { return {Network{std::move(e)}}; }

  bool is_network() const { return std::holds_alternative<Network>(value); }

  // As shown to the user: the message unchanged, or "네트워크 오류: {}" with
  // the HTTP client's description.
  std::string text() const {
    if (const auto* m = std::get_if<Message>(&value)) return m->text;
    return "네트워크 오류: " + std::get<Network>(value).error.message;
  }
};

// Why an analysis has no answer. The AI phase words each kind for the user.
struct analysis_failure {
  enum class kind {
    payment_required,    // the backend's 402: the user's credit is used up
    request_failed,      // sending, the status or the answer failed: `detail`
    client_unavailable,  // the backend client could not be built: `detail`
    login_required,      // the backend without a session
  };
  kind what = kind::request_failed;
  std::string detail;

  bool operator==(const analysis_failure&) const = default;
};

// A request that failed, described by `detail`.
inline analysis_failure analysis_error(std::string_view detail) {
  return {analysis_failure::kind::request_failed, std::string(detail)};
}

class AiProvider {
 public:
  virtual ~AiProvider() = default;

  // The model's answer to `prompt` as a JSON value shaped by the JSON Schema
  // `schema`, at most `max_tokens` long; normally an object whose "text"
  // holds the answer. A failed request is an `analysis_failure`.
  virtual runtime::awaitable<util::expected<nlohmann::json, analysis_failure>> analyze(
      std::string prompt, nlohmann::json schema, std::uint32_t max_tokens) const = 0;
};

class TtsProvider {
 public:
  virtual ~TtsProvider() = default;

  // Speech for `text`. `speed`, `pitch` and `volume` go to the service
  // unchanged; `provider` names the speech vendor the backend is to use (the
  // hosted function ignores it).
  virtual runtime::awaitable<util::expected<TtsAudio, ServiceError>> synthesize(std::string text, std::string voice,
                                                                                std::string emotion, float speed,
                                                                                std::int32_t pitch, float volume,
                                                                                std::string provider) const = 0;
};

// The description of a 2xx answer whose body is not the JSON expected.
inline constexpr std::string_view body_decode_error = "error decoding response body";

}  // namespace backend
