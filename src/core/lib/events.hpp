#pragma once

// The events the native side sends (names and payload forms) and the helpers
// that most emitters use. Payloads are JSON text; emitting never fails the
// emitter and never waits.

#include <optional>
#include <string>
#include <string_view>

#include "lib/app.hpp"

namespace lib {

namespace event_names {
inline constexpr std::string_view lcu_connected = "lcu-connected";
inline constexpr std::string_view lcu_disconnected = "lcu-disconnected";
inline constexpr std::string_view lcu_summoner_info = "lcu-summoner-info";
inline constexpr std::string_view lcu_champ_select = "lcu-champ-select";
inline constexpr std::string_view lcu_game_start = "lcu-game-start";
inline constexpr std::string_view lcu_game_end = "lcu-game-end";
inline constexpr std::string_view briefing_state = "briefing-state";
inline constexpr std::string_view players_collected = "players-collected";
inline constexpr std::string_view win_rate = "win-rate";
inline constexpr std::string_view briefing_ready = "briefing-ready";
inline constexpr std::string_view game_alert = "game-alert";
inline constexpr std::string_view log_message = "log-message";
inline constexpr std::string_view error_occurred = "error-occurred";
inline constexpr std::string_view tts_audio_chunk = "tts-audio-chunk";
inline constexpr std::string_view update_available = "update-available";
inline constexpr std::string_view update_download_progress = "update-download-progress";
inline constexpr std::string_view settings_updated = "settings-updated";
}  // namespace event_names

// The payload of "lcu-game-start": {"gameId": decimal text or null}, the key
// always present, always compact.
struct GameStartPayload {
  std::optional<std::string> gameId;

  std::string serialize() const;
};

// {"message": text} as "log-message".
void emit_log_message(const app_handle& app, std::string_view message);
// {"state": text} as "briefing-state".
void emit_briefing_state(const app_handle& app, std::string_view state);
// {"message": text} as "error-occurred".
void emit_error_occurred(const app_handle& app, std::string_view message);

// A one-key object {"<key>": text}, compact.
std::string text_payload(std::string_view key, std::string_view text);

}  // namespace lib
