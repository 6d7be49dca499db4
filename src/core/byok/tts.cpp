/*
 * Turns text into speech by cutting it into chunks, sending one POST per chunk at the same time
 * and putting the answers back in chunk order. synthesize() does the cutting and joining, and
 * synthesize_chunk() does a single exchange. Errors travel as values in util::expected, so one
 * failed chunk does not interrupt the others through an exception.
 */
#include "byok/tts.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_value/writer.hpp"
#include "runtime/runtime.hpp"
#include "wiring/services.hpp"

namespace byok::tts {

namespace {

using nlohmann::json;
using runtime::awaitable;

// A chunk is at most a sentence or a few: some seconds of WAV.
constexpr std::size_t max_chunk_audio = 32u << 20;

}  // namespace

// The full address is built once here, and ep is only read during construction, so the caller need
// not keep it alive.
TtsClient::TtsClient(std::string api_key, http::client http, const config::endpoints& ep)
    : api_key_(std::move(api_key)),
      http_(std::move(http)),
      url_(ep.speech + std::string(synthesize_path)),
      connect_timeout_(ep.speech_connect_timeout) {}

// The remote client is checked before it is dereferenced; client and endpoints then come from the
// same services snapshot.
TtsClient TtsClient::make(std::string api_key) {
  auto services = wiring::current();
  if (!services->remote) wiring::throw_missing("remote HTTP client");
  return TtsClient(std::move(api_key), *services->remote, services->endpoints);
}

awaitable<util::expected<std::string, ServiceError>> TtsClient::synthesize_chunk(std::string text, std::string voice,
                                                                                 std::string emotion, float speed,
                                                                                 std::int32_t pitch,
                                                                                 float volume) const {
  // Floats widened exactly (1.1f goes out as 1.100000023841858); the writer
  // puts null for a value that is not finite.
  const json body = {
      {"emotion", std::move(emotion)},
      {"settings", {{"pitch", pitch}, {"speed", static_cast<double>(speed)}, {"volume", static_cast<double>(volume)}}},
      {"text", std::move(text)},
      {"voiceName", std::move(voice)}};
  // With redirects off, a 3xx answer arrives here as it is and fails the ok() test below, and the
  // key is not sent on to another address.
  http::request req{.method = "POST",
                    .url = url_,
                    .headers = {{"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}},
                    .body = json_value::writer().value(body).take(),
                    .connect_timeout = connect_timeout_,
                    .max_body = max_chunk_audio,
                    .follow_redirects = false};
  auto res = co_await http_.send(std::move(req));
  // No answer at all is handled before the status, since res holds a response only past this
  // point.
  if (!res) co_return util::unexpected(ServiceError::network(std::move(res.error())));
  if (!res->ok()) co_return util::unexpected(ServiceError::network(http::status_error(res->status)));
  co_return std::move(res->body);
}

awaitable<util::expected<TtsAudio, ServiceError>> TtsClient::synthesize(std::string text, std::string voice,
                                                                        std::string emotion, float speed,
                                                                        std::int32_t pitch, float volume,
                                                                        std::string /*provider*/) const {
  const auto chunks = split_text_chunks(text, max_chunk_chars);
  std::vector<awaitable<util::expected<std::string, ServiceError>>> requests;
  requests.reserve(chunks.size());
  // Voice and emotion are copied for each call because every chunk needs them, and by-value
  // parameters let each coroutine own its text.
  for (const auto& chunk : chunks) requests.push_back(synthesize_chunk(chunk, voice, emotion, speed, pitch, volume));
  auto results = co_await runtime::await_all(std::move(requests));

  TtsAudio audio;
  audio.segments.reserve(results.size());
  for (auto& r : results) {
    // The walk is in chunk order, not in order of completion: if chunks 2 and 3 of 4 fail, the
    // error of chunk 2 is returned and the audio of chunk 1 is dropped.
    if (!r) co_return util::unexpected(std::move(r).error());
    audio.segments.push_back(std::move(*r));
  }
  co_return audio;
}

}  // namespace byok::tts
