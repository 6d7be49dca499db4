/*
 * Talks to the backend for one game session: player statistics, the AI briefing and speech.
 * `create` needs a stored session token and an acceptable base address before it builds a client;
 * the client then keeps both, with the session's identifiers, for its whole life. The three calls
 * build a JSON body and go through `post`, which adds the token and the limits. They differ in how
 * they fail: `fetch_players` falls back to placeholder statistics, while `analyze` and
 * `synthesize` return an error of their own type.
 */
#include "backend/client.hpp"

#include <utility>

#include "backend/session.hpp"
#include "http/status.hpp"
#include "json_value/record.hpp"
#include "json_value/writer.hpp"
#include "stats/score.hpp"
#include "text/base64.hpp"
#include "text/text.hpp"
#include "wiring/services.hpp"

namespace backend::client {

namespace {

using nlohmann::json;
using runtime::awaitable;

// These paths start with "/" because `post` appends them to the base address exactly as it stands.
constexpr std::string_view players_path = "/v1/riot/players";
constexpr std::string_view briefing_path = "/v1/ai/briefing";
constexpr std::string_view speak_path = "/v1/tts/speak";

// Speech answers carry every segment's audio as Base64.
constexpr std::size_t max_speech_answer = 64u << 20;

// A float widened exactly to double: 1.1f goes out as 1.100000023841858.
// The writer puts null for a value that is not finite.
json widened(float v) { return static_cast<double>(v); }

// Gives one entry per player in the same order, so that callers of `fetch_players` still have a
// full list when the backend gives none.
std::vector<stats::PlayerStats> placeholders(const std::vector<stats::LivePlayer>& players) {
  std::vector<stats::PlayerStats> out;
  out.reserve(players.size());
  for (const auto& p : players) out.push_back(stats::placeholder_from_live(p));
  return out;
}

// A malformed body gives a discarded value instead of an exception. It is not an object, so code
// that only tests `is_object` needs no separate check for it.
json parse_or_discarded(std::string_view body) { return json_value::parse_or_discarded(body); }

}  // namespace

// Returns nothing if the address may be used, otherwise the text of the refusal. Every request
// carries the session token in a header, and plain HTTP would send it unencrypted, so "http" is
// accepted for a loopback host only.
std::optional<std::string> check_base_url(std::string_view base_url) {
  // Decided on the scheme as written, so that an https base that does not
  // parse still fails like any other unusable address: when sending.
  constexpr std::string_view https = "https://";
  if (base_url.size() >= https.size() && text::iequals(base_url.substr(0, https.size()), https)) return std::nullopt;
  // An address that does not parse, or has another scheme, falls through to the same refusal as a
  // remote "http" host.
  if (auto parts = http::split_url(base_url); parts && parts->scheme == "http") {
    if (http::is_loopback_host(parts->host)) return std::nullopt;
  }
  return std::string(https_required);
}

// Prefers the backend's own "message", but only if it is a string; a body that is empty, malformed
// or of another shape gives the status text instead. `analyze` relies on this when it has a status
// without a body.
std::string error_message(const http::response& res) {
  const json body = parse_or_discarded(res.body);
  if (body.is_object()) {
    if (auto it = body.find("message"); it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return "서버 응답 " + http::status_text(res.status);
}

// Lenient by design of its checks: an answer without a "segments" array gives audio with no
// segments, not an error. Within the array, an element that is not an object adds an empty
// segment, and one whose Base64 does not decode adds none, so the result can be shorter than the
// array.
TtsAudio audio_from_answer(const json& answer) {
  TtsAudio audio;
  if (!answer.is_object()) return audio;
  auto segments = answer.find("segments");
  if (segments == answer.end() || !segments->is_array()) return audio;
  for (const json& element : *segments) {
    if (!element.is_object()) {
      // No "audioBase64": the empty text, which decodes to an empty segment.
      audio.segments.emplace_back();
      continue;
    }
    // The media type counts even when this element's audio is dropped.
    if (auto type = element.find("contentType"); type != element.end() && type->is_string())
      audio.mime = type->get<std::string>();
    // Views the string inside `answer`, which outlives the loop. It stays empty if the key is
    // absent or not a string, and that element then adds an empty segment.
    std::string_view encoded;
    if (auto a = element.find("audioBase64"); a != element.end() && a->is_string())
      encoded = a->get_ref<const std::string&>();
    if (auto bytes = text::base64_decode(encoded)) audio.segments.push_back(std::move(*bytes));
  }
  return audio;
}

// ---- construction ----------------------------------------------------------

BackendClient::BackendClient(http::client http, std::chrono::milliseconds connect_timeout, std::string base_url,
                             std::string game_session_id, std::string region, std::string session_token,
                             std::uint32_t game_count, bool is_test)
    : http_(std::move(http)),
      connect_timeout_(connect_timeout),
      base_url_(std::move(base_url)),
      game_session_id_(std::move(game_session_id)),
      region_(std::move(region)),
      session_token_(std::move(session_token)),
      game_count_(game_count),
      is_test_(is_test) {}

util::expected<BackendClient, std::string> BackendClient::create(std::string base_url, std::string game_session_id,
                                                                 std::string region, std::uint32_t game_count,
                                                                 bool is_test) {
  // Takes the HTTP client and endpoints from the installed services and leaves the checks to the
  // other overload. A missing remote client throws, unlike a missing login or a refused address,
  // which come back as error values.
  auto services = wiring::current();
  if (!services->remote) wiring::throw_missing("remote HTTP client");
  return create(*services->remote, services->endpoints, std::move(base_url), std::move(game_session_id),
                std::move(region), game_count, is_test);
}

util::expected<BackendClient, std::string> BackendClient::create(http::client http, const config::endpoints& ep,
                                                                 std::string base_url, std::string game_session_id,
                                                                 std::string region, std::uint32_t game_count,
                                                                 bool is_test) {
  // The login is checked before the address, so if both are at fault the caller is told to log in.
  // The token is moved into the client: a login or logout afterwards does not reach a client that
  // already exists.
  auto token = session::get_session_token();
  if (!token) return util::unexpected(std::string(login_required));
  if (auto refused = check_base_url(base_url)) return util::unexpected(std::move(*refused));
  return BackendClient(std::move(http), ep.backend_connect_timeout, std::move(base_url), std::move(game_session_id),
                       std::move(region), std::move(*token), game_count, is_test);
}

// ---- requests --------------------------------------------------------------

awaitable<http::result<http::response>> BackendClient::post(std::string_view path, const json& body,
                                                            std::size_t max_body) const {
  // Not a coroutine: the path is copied and the body written out as text before this returns, so
  // neither reference has to stay valid while the request is under way.
  http::request req{.method = "POST",
                    .url = base_url_ + std::string(path),
                    .headers = {{"Authorization", "Bearer " + session_token_}, {"Content-Type", "application/json"}},
                    .body = json_value::writer().value(body).take(),
                    .connect_timeout = connect_timeout_,
                    .max_body = max_body,
                    .follow_redirects = false};
  return http_.send(std::move(req));
}

// Has no error to return: a failed request, a status that is not a success and an unreadable list
// all end in placeholders. `players` is taken by value because the fallback still needs it after
// the wait.
awaitable<std::vector<stats::PlayerStats>> BackendClient::fetch_players(std::vector<stats::LivePlayer> players) const {
  const json body = {{"gameCount", game_count_},
                     {"gameSessionId", game_session_id_},
                     {"isTest", is_test_},
                     {"players", stats::live_players_to_json(players)},
                     {"region", region_}};
  auto res = co_await post(players_path, body);
  if (!res || !res->ok()) co_return placeholders(players);
  auto list = stats::PlayerStats::read_list(res->body);
  if (!list) co_return placeholders(players);
  co_return std::move(*list);
}

awaitable<util::expected<json, analysis_failure>> BackendClient::analyze(std::string prompt, json schema,
                                                                       std::uint32_t max_tokens) const {
  const json body = {{"gameSessionId", game_session_id_},
                     {"isTest", is_test_},
                     {"maxTokens", max_tokens},
                     {"prompt", std::move(prompt)},
                     {"schema", std::move(schema)}};
  auto res = co_await post(briefing_path, body);
  if (!res) {
    // Once a final status has come, the status decides, even when the body
    // then broke off or ran over the cap (an error answer's body unread).
    const long status = res.error().answer_status;
    // Payment required has its own kind, with no text, so that callers can tell it from other
    // failures without reading a message. The same test is repeated below for an answer that
    // arrived whole.
    if (status == 402) co_return util::unexpected(analysis_failure{analysis_failure::kind::payment_required, ""});
    // A status of 0 means that no answer came. With 503 and a body over the cap, the message is
    // made from the status alone; with 200 and a body that broke off, the transport error's own
    // message is used below.
    if (status != 0 && (status < 200 || status > 299)) {
      http::response head;
      head.status = status;
      co_return util::unexpected(analysis_error(error_message(head)));
    }
    co_return util::unexpected(analysis_error(res.error().message));
  }
  if (res->status == 402) co_return util::unexpected(analysis_failure{analysis_failure::kind::payment_required, ""});
  if (!res->ok()) co_return util::unexpected(analysis_error(error_message(*res)));
  // Only well-formedness is checked here. Whether the answer fits the requested schema is left to
  // the caller.
  json answer = parse_or_discarded(res->body);
  if (answer.is_discarded()) co_return util::unexpected(analysis_error(body_decode_error));
  co_return answer;
}

awaitable<util::expected<TtsAudio, ServiceError>> BackendClient::synthesize(std::string text, std::string voice,
                                                                            std::string emotion, float speed,
                                                                            std::int32_t pitch, float volume,
                                                                            std::string provider) const {
  const json body = {{"emotion", std::move(emotion)},
                     {"gameSessionId", game_session_id_},
                     {"isTest", is_test_},
                     {"pitch", pitch},
                     {"provider", std::move(provider)},
                     {"speed", widened(speed)},
                     {"text", std::move(text)},
                     {"voice", std::move(voice)},
                     {"volume", widened(volume)}};
  // Speech gets its own cap of 64 MiB. Base64 spends 4 characters on 3 bytes, so that leaves room
  // for a little under 48 MiB of audio.
  auto res = co_await post(speak_path, body, max_speech_answer);
  // The two error kinds keep the causes apart: `network` when the exchange failed, `message` when
  // the backend answered with a refusal and perhaps its own text.
  if (!res) co_return util::unexpected(ServiceError::network(std::move(res.error())));
  if (!res->ok()) co_return util::unexpected(ServiceError::message(error_message(*res)));
  const json answer = parse_or_discarded(res->body);
  // A success whose body is not JSON is reported as a network error. Well-formed JSON of an
  // unexpected shape is not an error and gives audio without segments.
  if (answer.is_discarded())
    co_return util::unexpected(
        ServiceError::network(http::error{http::error_kind::network, std::string(body_decode_error)}));
  co_return audio_from_answer(answer);
}

}  // namespace backend::client
