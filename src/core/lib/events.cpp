/*
 * Writes small JSON objects and emits them under fixed event names; the three emitters share one
 * builder for their one-key payloads.
 */
#include "lib/events.hpp"

#include "json_value/writer.hpp"

namespace lib {

std::string GameStartPayload::serialize() const {
  json_value::writer w;
  w.begin_object().key("gameId");
  // Either branch writes exactly one value, which the key before it needs; an id of 42 comes out
  // as the string "42", not as a number.
  gameId ? w.string(*gameId) : w.null();
  w.end_object();
  return w.take();
}

std::string text_payload(std::string_view key, std::string_view text) {
  json_value::writer w;
  w.begin_object().key(key).string(text).end_object();
  return w.take();
}

void emit_log_message(const app_handle& app, std::string_view message) {
  app.emit(event_names::log_message, text_payload("message", message));
}

void emit_briefing_state(const app_handle& app, std::string_view state) {
  app.emit(event_names::briefing_state, text_payload("state", state));
}

void emit_error_occurred(const app_handle& app, std::string_view message) {
  app.emit(event_names::error_occurred, text_payload("message", message));
}

}  // namespace lib
