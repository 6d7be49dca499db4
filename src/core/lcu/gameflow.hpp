#pragma once

// The game-flow rules of the League client's event stream, apart from any
// connection: which messages carry the phase, what a change of phase means,
// and the game id of a session answer.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lcu::gameflow {

// `text` parsed as JSON; a discarded value when it is not JSON or nests
// deeper than 256 levels (what the League client sends is shallow, and a
// deep value would exhaust the stack of whoever walks it).
nlohmann::json parse_json(std::string_view text);

// Sent once after the WebSocket opens: a WAMP 1.0 subscribe (type 5) to
// "OnJsonApiEvent", exactly these 21 characters.
inline constexpr std::string_view subscribe_message = R"([5, "OnJsonApiEvent"])";

// The phase carried by one text message: the message must be a JSON array of
// at least three elements, element 1 exactly "OnJsonApiEvent", element 2 an
// object whose "uri" is exactly "/lol-gameflow/v1/gameflow-phase"; the phase
// is its "data" when that is a string, else the empty text. Nothing for
// every other message.
std::optional<std::string> phase_of(std::string_view message);

enum class action { none, champ_select, game_start, game_end };

// Takes a newly seen phase: when it differs from `last_phase` it becomes the
// last phase and the change gives its action (champion select; a game start
// for "GameStart", and for "InProgress" unless it follows "GameStart" or
// "InProgress"; a game end for "WaitingForStats", "PreEndOfGame" and
// "EndOfGame"). The same phase again gives nothing.
action advance(std::string& last_phase, std::string phase);

// The game id of a "/lol-gameflow/v1/session" answer: its gameData.gameId as
// decimal text when that is a JSON integer within the signed 64-bit range
// and not 0; nothing otherwise (a fraction, an exponent, a string, a missing
// member, a body that is not JSON).
std::optional<std::string> game_id_from_session(std::string_view body);

}  // namespace lcu::gameflow
