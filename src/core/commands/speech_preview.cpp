/*
 * A preview picks a speech service from the saved settings, has it synthesise one fixed sentence
 * with the voice values from the page, and publishes the audio as base64 chunks. Both kinds of
 * service are returned behind the same provider interface, so the command need not know which one
 * it has. Any failure before the first chunk ends the call with an error text.
 */
#include "commands/speech_preview.hpp"

#include <utility>

#include "backend/client.hpp"
#include "byok/tts.hpp"
#include "app/events.hpp"
#include "route/route.hpp"
#include "speech/tts.hpp"
#include "text/base64.hpp"
#include "util/uuid.hpp"

namespace commands {

namespace {

using provider_result = util::expected<std::shared_ptr<const backend::TtsProvider>, std::string>;

// The speech service of the saved mode.
runtime::awaitable<provider_result> speech_provider(settings::Settings s) {
  // With the user's own keys the client needs just the stored key, so no session id or backend
  // client is made. An empty key ends the preview before any request for speech.
  if (route::way_of(s) == route::way::own_keys) {
    auto key = co_await route::read_key("humelo_key");
    if (key.empty()) co_return util::unexpected(std::string(humelo_key_missing));
    co_return std::make_shared<const byok::tts::TtsClient>(byok::tts::TtsClient::make(std::move(key)));
  }
  // A session of its own for every preview.
  std::string session_id = util::new_uuid_v4();
  auto client = co_await route::make_backend_client(std::move(s.backendBaseUrl), std::move(session_id),
                                                           std::move(s.region), s.gameCount, /*is_test=*/true);
  if (!client) co_return util::unexpected(std::move(client.error()));
  co_return std::make_shared<const backend::client::BackendClient>(std::move(*client));
}

}  // namespace

runtime::awaitable<util::expected<void, std::string>> preview_tts(std::string provider, std::string voice,
                                                                  std::string emotion, float speed, std::int32_t pitch,
                                                                  float volume, lib::app_handle app,
                                                                  std::shared_ptr<lib::SharedSettings> settings) {
  auto saved = co_await settings->snapshot();
  auto service = co_await speech_provider(std::move(saved));
  if (!service) co_return util::unexpected(std::move(service.error()));

  std::string sentence(preview_sentence);
  // The service pointer lives in this frame, which keeps the client alive while the request is
  // suspended.
  auto audio = co_await (*service)->synthesize(std::move(sentence), std::move(voice), std::move(emotion), speed, pitch,
                                               volume, std::move(provider));
  if (!audio) co_return util::unexpected(audio.error().text());

  const auto& segments = audio->segments;
  // Taken once before the loop, so that all chunks of this preview carry the same number.
  const auto speech = speech::next_speech_number();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // A skipped segment still counts in the index and the total: of three segments with the middle
    // one empty, chunks 0 and 2 are sent, each with a total of 3.
    if (segments[i].empty()) continue;
    const speech::TtsAudioChunk chunk{text::base64_encode(segments[i]), i, audio->mime, segments.size(), speech};
    app.publish(chunk);
  }
  co_return util::expected<void, std::string>{};
}

}  // namespace commands
