/*
 * Turns one text into pieces of audio, publishes each as an event and returns how many went out,
 * or the error text. The overload of speak that takes a session builds a route first and hands its
 * service to the other overload, which picks speak_direct or speak_backend by the route's mode.
 * Both skip empty audio and give all pieces of a call the same speech number. The settings travel
 * by value, so a call keeps the values it started with.
 */
#include "speech/tts.hpp"

#include <atomic>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "byok/chunk.hpp"
#include "byok/tts.hpp"
#include "json_value/writer.hpp"
#include "app/events.hpp"
#include "runtime/ordered_stream.hpp"
#include "text/base64.hpp"

namespace speech {

namespace {

void emit_chunk(const lib::app_handle& app, const TtsAudioChunk& chunk) { app.publish(chunk); }

}  // namespace

std::uint64_t next_speech_number() {
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the old value, so the first caller gets 0 + 1 = 1. Relaxed order is enough:
  // the number only has to be unique, and no other data is published through it.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string TtsAudioChunk::serialize() const {
  json_value::writer w;
  w.begin_object();
  w.key("base64").string(base64);
  w.key("index").unsigned_integer(index);
  w.key("mimeType").string(mimeType);
  w.key("speech").unsigned_integer(speech);
  w.key("total").unsigned_integer(total);
  w.end_object();
  return w.take();
}

awaitable<speech_result> speak(util::expected<route::speech_service, std::string> service, std::string text,
                               lib::app_handle app, Settings settings) {
  if (!service) co_return util::unexpected(std::move(service.error()));
  // Only own_keys takes the direct path; any other mode goes to the backend client.
  if (service->mode == route::way::own_keys)
    co_return co_await speak_direct(std::move(service->hosted_key), std::move(text), std::move(app),
                                    std::move(settings));
  co_return co_await speak_backend(std::move(service->backend), std::move(text), std::move(app), std::move(settings));
}

awaitable<speech_result> speak(std::string session_id, std::string text, lib::app_handle app, Settings settings,
                               bool is_test) {
  // The route reads settings here, before the next line moves them away.
  auto way = co_await route::build(settings, std::move(session_id), is_test, route::parts::speech);
  co_return co_await speak(std::move(way.speech), std::move(text), std::move(app), std::move(settings));
}

// All parameters are taken by value because the coroutine can still be running after the caller's
// loop variable is gone. The client is a local, so it lives until its request has been answered.
awaitable<util::expected<std::string, backend::ServiceError>> synthesize_chunk_task(std::string key, std::string voice,
                                                                                    std::string emotion,
                                                                                    std::string chunk, float speed,
                                                                                    std::int32_t pitch, float volume) {
  const auto client = byok::tts::TtsClient::make(std::move(key));
  co_return co_await client.synthesize_chunk(std::move(chunk), std::move(voice), std::move(emotion), speed, pitch,
                                             volume);
}

awaitable<speech_result> speak_direct(std::string key, std::string text, lib::app_handle app, Settings settings) {
  const auto chunks = byok::tts::split_text_chunks(text, byok::tts::max_chunk_chars);

  // Every chunk is requested now; the results are taken in chunk order.
  runtime::ordered_stream<util::expected<std::string, backend::ServiceError>> results(
      co_await asio::this_coro::executor);
  // key and the settings are copied, not moved, since each chunk's task needs its own.
  for (const auto& chunk : chunks)
    results.push(synthesize_chunk_task(key, settings.humeloVoice, settings.humeloEmotion, chunk, settings.ttsSpeed,
                                       settings.ttsPitch, settings.ttsVolume));

  const auto speech = next_speech_number();
  std::size_t emitted = 0;
  // Two layers: an empty optional means no chunk is left, while the expected inside it is that
  // chunk's outcome.
  while (auto result = co_await results.next()) {
    // Pieces already published stay published. If chunk 0 succeeds and chunk 1 fails, the page has
    // one piece and the caller gets the error, not a count.
    if (!*result) co_return util::unexpected(result->error().text());  // drops the rest
    // With three chunks and the second empty, the pieces carry index 0 and 1 and total 3, so the
    // last index need not be total - 1.
    if (result->value().empty()) continue;
    emit_chunk(app, {text::base64_encode(result->value()), emitted, "audio/wav", chunks.size(), speech});
    ++emitted;
  }
  co_return emitted;
}

awaitable<speech_result> speak_backend(std::shared_ptr<const backend::client::BackendClient> client, std::string text,
                                       lib::app_handle app, Settings settings) {
  // Any provider text other than exactly "elevenlabs" uses the humelo voice.
  std::string voice = settings.ttsProvider == "elevenlabs" ? settings.elevenlabsVoiceId : settings.humeloVoice;
  auto audio = co_await client->synthesize(std::move(text), std::move(voice), settings.humeloEmotion, settings.ttsSpeed,
                                           settings.ttsPitch, settings.ttsVolume, settings.ttsProvider);
  if (!audio) co_return util::unexpected(audio.error().text());

  const auto& segments = audio->segments;
  const auto speech = next_speech_number();
  std::size_t emitted = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Here the index keeps the gap: with three segments and the second empty, the pieces carry
    // index 0 and 2, total 3, and the call returns 2.
    if (segments[i].empty()) continue;
    emit_chunk(app, {text::base64_encode(segments[i]), i, audio->mime, segments.size(), speech});
    ++emitted;
  }
  co_return emitted;
}

}  // namespace speech
