/*
 * Turns event structs into the compact JSON the page receives, building each payload with a fresh
 * writer. The emit helpers wrap a text in its struct and publish it, so native listeners of that
 * type get it as well as the page.
 */
#include "app/events.hpp"

#include "json_value/writer.hpp"

namespace lib {

std::string LcuGameStart::serialize() const {
  json_value::writer w;
  w.begin_object().key("gameId");
  // A key must be followed by a value, so a missing id is written as {"gameId":null}.
  gameId ? w.string(*gameId) : w.null();
  w.end_object();
  return w.take();
}

// For example, key "state" and text "idle" give {"state":"idle"}.
std::string text_payload(std::string_view key, std::string_view text) {
  json_value::writer w;
  w.begin_object().key(key).string(text).end_object();
  return w.take();
}

std::string BriefingState::serialize() const { return text_payload("state", state); }
std::string BriefingReady::serialize() const { return text_payload("text", text); }
std::string GameAlert::serialize() const { return text_payload("message", message); }
std::string LogMessage::serialize() const { return text_payload("message", message); }
std::string ErrorOccurred::serialize() const { return text_payload("message", message); }

std::string PlayersCollected::serialize() const {
  json_value::writer w;
  w.begin_object().key("players").value(stats::players_to_json(players)).end_object();
  return w.take();
}

void emit_log_message(const app_handle& app, std::string_view message) {
  app.publish(LogMessage{std::string(message)});
}

void emit_briefing_state(const app_handle& app, std::string_view state) {
  app.publish(BriefingState{std::string(state)});
}

void emit_error_occurred(const app_handle& app, std::string_view message) {
  app.publish(ErrorOccurred{std::string(message)});
}

}  // namespace lib
