#pragma once

// The client of the vendor's backend for one briefing run or one command.
// The backend collects the players' histories, runs the AI analysis and
// makes speech on the user's account, identified by the session token.
//
// Every request is a POST of compact JSON (keys in ascending byte order) to
// base address + path, with "Authorization: Bearer {token}". The base is used
// as given (a trailing "/" gives "//"); it must be https, or http to this
// machine for tests, so that the token never leaves in the clear. Requests
// have the endpoints' connect time-out and no other; they follow no redirect
// and are not retried. Nothing here logs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/providers.hpp"
#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "stats/records.hpp"
#include "util/expected.hpp"

namespace backend::client {

inline constexpr std::string_view login_required = "로그인이 필요합니다";
inline constexpr std::string_view https_required = "백엔드 주소는 https만 사용할 수 있습니다.";

// Nothing when the session token may go to `base_url`: an https address, or
// an http one whose host is 127.0.0.1, [::1] or localhost. Otherwise the
// refusal text `https_required`.
std::optional<std::string> check_base_url(std::string_view base_url);

// The text of an error answer: the body's string member "message" (also
// when empty), else "서버 응답 {code} {reason}".
std::string error_message(const http::response& res);

class BackendClient final : public AiProvider, public TtsProvider {
 public:
  // The program's client: the installed session token, the shared remote
  // HTTP client and the backend's connect time-out. Fails with
  // "로그인이 필요합니다" without a token and with `https_required` for an
  // address the token may not go to; nothing is sent then.
  static util::expected<BackendClient, std::string> create(std::string base_url, std::string game_session_id,
                                                           std::string region, std::uint32_t game_count, bool is_test);
  // The same over a given HTTP client and endpoints table (tests).
  static util::expected<BackendClient, std::string> create(http::client http, const config::endpoints& ep,
                                                           std::string base_url, std::string game_session_id,
                                                           std::string region, std::uint32_t game_count, bool is_test);

  // POST "/v1/riot/players": the backend's list of player records, as it
  // comes (any length, any order). On any failure one placeholder per live
  // player, in the order given; never fails.
  runtime::awaitable<std::vector<stats::PlayerStats>> fetch_players(std::vector<stats::LivePlayer> players) const;

  // POST "/v1/ai/briefing": the answer's JSON value unchanged. 402 is
  // `payment_required`; every other failure `request_failed` with the
  // sender's description, `error_message` or `body_decode_error`.
  runtime::awaitable<util::expected<nlohmann::json, analysis_failure>> analyze(
      std::string prompt, nlohmann::json schema, std::uint32_t max_tokens) const override;

  // POST "/v1/tts/speak": the answer's "segments", each {"contentType",
  // "audioBase64"}; a segment whose audio is not canonical Base64 is dropped.
  // An error status gives a Message with `error_message`; sending, reading
  // or a body that is not JSON a Network error.
  runtime::awaitable<util::expected<TtsAudio, ServiceError>> synthesize(std::string text, std::string voice,
                                                                        std::string emotion, float speed,
                                                                        std::int32_t pitch, float volume,
                                                                        std::string provider) const override;

  // One request with this client's conventions, for the account calls:
  // `body` is written compactly with sorted keys.
  runtime::awaitable<http::result<http::response>> post(std::string_view path, const nlohmann::json& body,
                                                        std::size_t max_body = 8u << 20) const;

  const std::string& base_url() const { return base_url_; }
  const std::string& game_session_id() const { return game_session_id_; }
  const std::string& region() const { return region_; }
  std::uint32_t game_count() const { return game_count_; }
  bool is_test() const { return is_test_; }

 private:
  BackendClient(http::client http, std::chrono::milliseconds connect_timeout, std::string base_url,
                std::string game_session_id, std::string region, std::string session_token, std::uint32_t game_count,
                bool is_test);

  http::client http_;
  std::chrono::milliseconds connect_timeout_;
  std::string base_url_;
  std::string game_session_id_;
  std::string region_;
  std::string session_token_;
  std::uint32_t game_count_;
  bool is_test_;
};

// The audio of a speech answer: "segments"[i]."audioBase64" decoded
// strictly, the last string "contentType" as the media type ("audio/wav"
// when none). An answer without a "segments" array gives no segments.
TtsAudio audio_from_answer(const nlohmann::json& answer);

}  // namespace backend::client
