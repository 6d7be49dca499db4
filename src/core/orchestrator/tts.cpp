/*
 * Turns a text into audio and emits it to the app as numbered base64 chunks. The settings choose
 * between two paths: one splits the text and requests each chunk with the user's key, the other
 * asks the backend for the whole text and gets segments back. Both take one speech number per
 * text, skip empty audio and return how many chunks they emitted, or an error text.
 */
#include "orchestrator/tts.hpp"

#include <atomic>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "byok/chunk.hpp"
#include "byok/tts.hpp"
#include "json_value/writer.hpp"
#include "lib/events.hpp"
#include "orchestrator/stores.hpp"
#include "runtime/ordered_stream.hpp"
#include "text/base64.hpp"

namespace orchestrator::tts {

namespace {

void emit_chunk(const lib::app_handle& app, const TtsAudioChunk& chunk) {
  app.emit(lib::event_names::tts_audio_chunk, chunk.serialize());
}

}  // namespace

std::uint64_t next_speech_number() {
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the old value, so the first speech gets 1. Relaxed order is enough: the
  // numbers only have to differ, and no other data is published through them.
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

awaitable<speech_result> speak(std::string session_id, std::string text, lib::app_handle app, Settings settings,
                               bool is_test) {
  // Only the exact text "direct_key" takes the user's own key; `session_id` and `is_test` matter
  // to the backend path alone.
  if (settings.aiBackendMode == "direct_key")
    co_return co_await speak_direct(std::move(text), std::move(app), std::move(settings));
  co_return co_await speak_backend(std::move(session_id), std::move(text), std::move(app), std::move(settings),
                                   is_test);
}

// The strings are taken by value because the task runs on after the loop that pushed it has moved
// to the next chunk. The client is a local of this coroutine, so it lives until its request has
// finished.
awaitable<util::expected<std::string, backend::ServiceError>> synthesize_chunk_task(std::string key, std::string voice,
                                                                                    std::string emotion,
                                                                                    std::string chunk, float speed,
                                                                                    std::int32_t pitch, float volume) {
  const auto client = byok::tts::TtsClient::make(std::move(key));
  co_return co_await client.synthesize_chunk(std::move(chunk), std::move(voice), std::move(emotion), speed, pitch,
                                             volume);
}

awaitable<speech_result> speak_direct(std::string text, lib::app_handle app, Settings settings) {
  const std::string key = co_await read_key("humelo_key");  // sent unchecked, the empty key too
  const auto chunks = byok::tts::split_text_chunks(text, byok::tts::max_chunk_chars);

  // Every chunk is requested now; the results are taken in chunk order.
  runtime::ordered_stream<util::expected<std::string, backend::ServiceError>> results(
      co_await asio::this_coro::executor);
  for (const auto& chunk : chunks)
    results.push(synthesize_chunk_task(key, settings.humeloVoice, settings.humeloEmotion, chunk, settings.ttsSpeed,
                                       settings.ttsPitch, settings.ttsVolume));

  // Taken once, so that all chunks of this text carry the same number and can be told apart from
  // those of another speech.
  const auto speech = next_speech_number();
  std::size_t emitted = 0;
  while (auto result = co_await results.next()) {
    // Chunks before the failed one have already been emitted by now; the caller gets the error
    // instead of their count.
    if (!*result) co_return util::unexpected(result->error().text());  // drops the rest
    if (result->value().empty()) continue;
    // The index counts emitted chunks, so it has no gaps: of three chunks with the middle one
    // empty, the others go out as 0 and 1, with a total of 3.
    emit_chunk(app, {text::base64_encode(result->value()), emitted, "audio/wav", chunks.size(), speech});
    ++emitted;
  }
  co_return emitted;
}

awaitable<speech_result> speak_backend(std::string session_id, std::string text, lib::app_handle app, Settings settings,
                                       bool is_test) {
  auto client = co_await make_backend_client(settings.backendBaseUrl, std::move(session_id), settings.region,
                                             settings.gameCount, is_test);
  if (!client) co_return util::unexpected(std::move(client.error()));

  // Any provider other than "elevenlabs" gets the Humelo voice; the emotion below is passed along
  // either way.
  std::string voice = settings.ttsProvider == "elevenlabs" ? settings.elevenlabsVoiceId : settings.humeloVoice;
  auto audio = co_await client->synthesize(std::move(text), std::move(voice), settings.humeloEmotion, settings.ttsSpeed,
                                           settings.ttsPitch, settings.ttsVolume, settings.ttsProvider);
  if (!audio) co_return util::unexpected(audio.error().text());

  const auto& segments = audio->segments;
  const auto speech = next_speech_number();
  std::size_t emitted = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].empty()) continue;
    // Here the index is the segment's own position: of three segments with the middle one empty, 0
    // and 2 go out, with a total of 3.
    emit_chunk(app, {text::base64_encode(segments[i]), i, audio->mime, segments.size(), speech});
    ++emitted;
  }
  co_return emitted;
}

}  // namespace orchestrator::tts
