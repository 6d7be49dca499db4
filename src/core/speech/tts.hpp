#pragma once

// Speech streaming: one text turned into audio and handed to the page as
// "tts-audio-chunk" events in playing order. On the route of the user's own
// keys the text goes to the hosted speech function in sentence chunks, all
// requested at once; otherwise the vendor's backend speaks the whole text in
// one request. Nothing here logs: the caller words the error.

#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/client.hpp"
#include "backend/providers.hpp"
#include "app/app.hpp"
#include "app/events.hpp"
#include "route/route.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "util/expected.hpp"

namespace speech {

using runtime::awaitable;
using settings::Settings;

// The number of pieces of audio sent to the page (0 when the speech held
// none), or the error as shown to the user.
using speech_result = util::expected<std::size_t, std::string>;

// The payload of "tts-audio-chunk".
struct TtsAudioChunk {
  static constexpr std::string_view name = lib::event_names::tts_audio_chunk;
  std::string base64;  // standard alphabet, padded
  std::size_t index = 0;
  std::string mimeType;
  std::size_t total = 0;
  // Which speech the piece belongs to (next_speech_number), so the page can
  // silence one speech without guessing where the next begins.
  std::uint64_t speech = 0;

  // {"base64":…,"index":…,"mimeType":…,"speech":…,"total":…}
  std::string serialize() const;
};

// A new number for one speech: 1, 2, 3, … over the whole run, any thread.
std::uint64_t next_speech_number();

// Speaks `text` through the route's speech service, or fails with the text
// of why the route has none. The voice comes from `settings`.
awaitable<speech_result> speak(util::expected<route::speech_service, std::string> service, std::string text,
                               lib::app_handle app, Settings settings);

// The same on a route of its own (`route::parts::speech`): for a text spoken
// outside a briefing. `session_id` and `is_test` only reach the backend.
awaitable<speech_result> speak(std::string session_id, std::string text, lib::app_handle app, Settings settings,
                               bool is_test);

// Own key: "index" counts the pieces emitted so far (empty audio is skipped),
// "total" is the number of chunks, "mimeType" "audio/wav". The first chunk
// that fails, in chunk order, ends the call with its error; the chunks after
// it are abandoned and never emitted.
awaitable<speech_result> speak_direct(std::string key, std::string text, lib::app_handle app, Settings settings);

// Backend: "index" is the segment's position in the answer (empty segments
// are skipped but keep theirs), "total" the number of segments, "mimeType"
// the answer's media type.
awaitable<speech_result> speak_backend(std::shared_ptr<const backend::client::BackendClient> client, std::string text,
                                       lib::app_handle app, Settings settings);

// One chunk through a hosted-speech client of its own: the audio bytes.
awaitable<util::expected<std::string, backend::ServiceError>> synthesize_chunk_task(std::string key, std::string voice,
                                                                                    std::string emotion,
                                                                                    std::string chunk, float speed,
                                                                                    std::int32_t pitch, float volume);

}  // namespace speech
