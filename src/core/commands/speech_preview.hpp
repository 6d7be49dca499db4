#pragma once

// "preview_tts": one fixed Korean sentence spoken with the voice values the
// settings dialog shows right now, so the user hears a voice before saving
// it. The audio reaches the page as "tts-audio-chunk" events, like any other
// speech; the answer only says whether it worked.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/shared_settings.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace commands {

// Three short sentences, one request's worth for the hosted speech function.
inline constexpr std::string_view preview_sentence =
    "상대 '녹턴'이 6레벨이에요. 궁을 조심하세요. 드래곤이 45초 후 생성됩니다.";

inline constexpr std::string_view humelo_key_missing = "Humelo API 키가 없습니다.";

// The service follows the saved settings: with aiBackendMode exactly
// "direct_key" the hosted speech function on the stored "humelo_key" (the
// empty key refuses with `humelo_key_missing`), otherwise the backend on the
// session, marked as a test under a new session id. The six values go to
// the service unchanged. Every piece of audio but the empty ones becomes one
// event, numbered by its position among all pieces, before the call
// resolves; a failure rejects with its text and sends no event.
runtime::awaitable<util::expected<void, std::string>> preview_tts(std::string provider, std::string voice,
                                                                  std::string emotion, float speed, std::int32_t pitch,
                                                                  float volume, lib::app_handle app,
                                                                  std::shared_ptr<lib::SharedSettings> settings);

}  // namespace commands
