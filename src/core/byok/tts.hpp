#pragma once

// The hosted speech function with the user's own key ("humelo_key"), as a
// TtsProvider. One request turns one chunk of text into one WAV file; a whole
// text is cut at sentence ends (chunk.hpp) and every chunk is requested at
// once. Only a 2xx answer is audio: any other final status is an error, so a
// redirect or error page is never played. Connect time-out only, no retry;
// nothing is logged and the key appears in no error text.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/providers.hpp"
#include "byok/chunk.hpp"
#include "config/endpoints.hpp"
#include "http/client.hpp"

namespace byok::tts {

using backend::ServiceError;
using backend::TtsAudio;

inline constexpr std::string_view synthesize_path = "/functions/v1/tts-synthesize-v1";

class TtsClient final : public backend::TtsProvider {
 public:
  // Sends to `ep.speech` with its connect time-out through `http`. The key
  // goes out as "Bearer {key}", the empty key included; a key that cannot be
  // a header value fails each request before anything is sent.
  TtsClient(std::string api_key, http::client http, const config::endpoints& ep);

  // The program's client: the installed services' remote HTTP client and
  // endpoints.
  static TtsClient make(std::string api_key);

  // One request: the audio bytes of a 2xx answer (possibly none). Every
  // failure is a Network error: sending or reading failed, or the status was
  // not 2xx ("서버 응답 {code} {reason}").
  runtime::awaitable<util::expected<std::string, ServiceError>> synthesize_chunk(std::string text, std::string voice,
                                                                                 std::string emotion, float speed,
                                                                                 std::int32_t pitch,
                                                                                 float volume) const;

  // The whole text: chunks of at most `max_chunk_chars`, all requested at
  // once within the calling task. When any chunk fails, the error of the
  // first failed chunk in chunk order and no audio; otherwise the chunks'
  // audio in order, as "audio/wav". `provider` is not used.
  runtime::awaitable<util::expected<TtsAudio, ServiceError>> synthesize(std::string text, std::string voice,
                                                                        std::string emotion, float speed,
                                                                        std::int32_t pitch, float volume,
                                                                        std::string provider) const override;

 private:
  std::string api_key_;
  http::client http_;
  std::string url_;
  std::chrono::milliseconds connect_timeout_;
};

}  // namespace byok::tts
