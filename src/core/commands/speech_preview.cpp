#include "commands/speech_preview.hpp"

#include <optional>
#include <utility>

#include "backend/client.hpp"
#include "byok/tts.hpp"
#include "json_value/writer.hpp"
#include "lib/events.hpp"
#include "runtime/runtime.hpp"
#include "settings/secure_store.hpp"
#include "text/base64.hpp"
#include "util/uuid.hpp"

namespace commands {

namespace {

using provider_result = util::expected<std::shared_ptr<const backend::TtsProvider>, std::string>;

std::string chunk_payload(std::string_view audio, std::size_t index, std::string_view mime, std::size_t total) {
  json_value::writer w;
  w.begin_object();
  w.key("base64").string(text::base64_encode(audio));
  w.key("index").unsigned_integer(index);
  w.key("mimeType").string(mime);
  w.key("total").unsigned_integer(total);
  w.end_object();
  return w.take();
}

// The speech service of the saved mode. The key and the session token may
// take their time (the desktop keyring), so they are read on the blocking pool.
runtime::awaitable<provider_result> speech_provider(settings::Settings s) {
  if (s.aiBackendMode == "direct_key") {
    auto key = co_await runtime::run_blocking([] { return secure_store::get_key("humelo_key"); });
    if (key.empty()) co_return util::unexpected(std::string(humelo_key_missing));
    co_return std::make_shared<const byok::tts::TtsClient>(byok::tts::TtsClient::make(std::move(key)));
  }
  auto made = co_await runtime::run_blocking([&s] {
    // In an optional: a blocking call's result must be default-constructible.
    return std::optional(backend::client::BackendClient::create(s.backendBaseUrl, util::new_uuid_v4(), s.region,
                                                                s.gameCount, /*is_test=*/true));
  });
  if (!*made) co_return util::unexpected(std::move(made->error()));
  co_return std::make_shared<const backend::client::BackendClient>(std::move(made->value()));
}

}  // namespace

runtime::awaitable<util::expected<void, std::string>> preview_tts(std::string provider, std::string voice,
                                                                  std::string emotion, float speed, std::int32_t pitch,
                                                                  float volume, lib::app_handle app,
                                                                  std::shared_ptr<lib::SharedSettings> settings) {
  auto saved = co_await settings->snapshot();
  auto service = co_await speech_provider(std::move(saved));
  if (!service) co_return util::unexpected(std::move(service.error()));

  auto audio = co_await (*service)->synthesize(std::string(preview_sentence), std::move(voice), std::move(emotion),
                                               speed, pitch, volume, std::move(provider));
  if (!audio) co_return util::unexpected(audio.error().text());

  const auto& segments = audio->segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].empty()) continue;
    app.emit(lib::event_names::tts_audio_chunk, chunk_payload(segments[i], i, audio->mime, segments.size()));
  }
  co_return util::expected<void, std::string>{};
}

}  // namespace commands
