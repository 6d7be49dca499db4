#pragma once

// The events the native side sends: their names, one struct per event with
// its JSON writer, and the helpers that most emitters use. Publishing never
// fails the publisher and never waits.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "stats/records.hpp"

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

// ---- the events: each a struct with its name and its JSON writer -----------

// A payload of JSON null.
struct null_payload {
  std::string serialize() const { return "null"; }
};

struct LcuConnected : null_payload {
  static constexpr std::string_view name = event_names::lcu_connected;
};
struct LcuDisconnected : null_payload {
  static constexpr std::string_view name = event_names::lcu_disconnected;
};
struct LcuChampSelect : null_payload {
  static constexpr std::string_view name = event_names::lcu_champ_select;
};
struct LcuGameEnd : null_payload {
  static constexpr std::string_view name = event_names::lcu_game_end;
};
struct SettingsUpdated : null_payload {
  static constexpr std::string_view name = event_names::settings_updated;
};

// The current summoner as the League client gave it (JSON text).
struct LcuSummonerInfo {
  static constexpr std::string_view name = event_names::lcu_summoner_info;
  std::string summoner;
  std::string serialize() const { return summoner; }
};

// {"gameId": decimal text or null}, the key always present, always compact.
struct LcuGameStart {
  static constexpr std::string_view name = event_names::lcu_game_start;
  std::optional<std::string> gameId;
  std::string serialize() const;
};

// {"state": text}
struct BriefingState {
  static constexpr std::string_view name = event_names::briefing_state;
  std::string state;
  std::string serialize() const;
};

// {"players": the players as PlayerStats JSON, in roster order}
struct PlayersCollected {
  static constexpr std::string_view name = event_names::players_collected;
  std::vector<stats::PlayerStats> players;
  std::string serialize() const;
};

// The estimate {"myPct", "enemyPct", "uncertain"}.
struct WinRateEstimate {
  static constexpr std::string_view name = event_names::win_rate;
  stats::WinRate rate;
  std::string serialize() const { return rate.serialize(); }
};

// {"text": the briefing's final text}
struct BriefingReady {
  static constexpr std::string_view name = event_names::briefing_ready;
  std::string text;
  std::string serialize() const;
};

// {"message": text}
struct GameAlert {
  static constexpr std::string_view name = event_names::game_alert;
  std::string message;
  std::string serialize() const;
};
struct LogMessage {
  static constexpr std::string_view name = event_names::log_message;
  std::string message;
  std::string serialize() const;
};
struct ErrorOccurred {
  static constexpr std::string_view name = event_names::error_occurred;
  std::string message;
  std::string serialize() const;
};

// The whole percent of an update download, as a bare integer.
struct UpdateDownloadProgress {
  static constexpr std::string_view name = event_names::update_download_progress;
  unsigned percent = 0;
  std::string serialize() const { return std::to_string(percent); }
};

// Publish "log-message" {"message": text}.
void emit_log_message(const app_handle& app, std::string_view message);
// Publish "briefing-state" {"state": text}.
void emit_briefing_state(const app_handle& app, std::string_view state);
// Publish "error-occurred" {"message": text}.
void emit_error_occurred(const app_handle& app, std::string_view message);

// A one-key object {"<key>": text}, compact.
std::string text_payload(std::string_view key, std::string_view text);

}  // namespace lib
