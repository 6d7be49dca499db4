/*
 * Checks, with tables of cases, the three pure steps that turn the League client's messages into
 * actions. phase_of takes a raw WebSocket message and gives the phase it carries, advance compares
 * that phase with the last one and gives the action for the change, and game_id_from_session reads
 * the id of the running game from the body of a session answer. The one state involved is the last
 * phase, which the caller owns and advance updates. Malformed input must give an empty result
 * rather than an error.
 */
#include "lcu/gameflow.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using lcu::gameflow::action;

// The data goes in as raw JSON, so text needs its own quotes: event(R"("Lobby")") gives
// "data":"Lobby", while event("null") gives a real null.
std::string event(std::string_view data_json, std::string_view uri = "/lol-gameflow/v1/gameflow-phase") {
  return R"([8,"OnJsonApiEvent",{"data":)" + std::string(data_json) + R"(,"eventType":"Update","uri":")" +
         std::string(uri) + R"("}])";
}

// ---- Which messages carry the phase ----------------------------------------

struct message_case {
  // Becomes part of the test's name, so it must be unique in its table and made of letters, digits
  // and underscores.
  const char* name;
  std::string message;
  // No value means that the message is not about the phase. An empty string means that it is, but
  // that its data is not text.
  std::optional<std::string> phase;
};

// GoogleTest calls this to print a parameter; the name alone keeps the 1 MiB messages out of the
// output.
void PrintTo(const message_case& c, std::ostream* os) { *os << c.name; }

class phase_message : public ::testing::TestWithParam<message_case> {};

TEST_P(phase_message, gives_the_phase_or_nothing) {
  EXPECT_EQ(lcu::gameflow::phase_of(GetParam().message), GetParam().phase);
}

// A phase message is an array whose second element is exactly "OnJsonApiEvent" and whose third is
// an object with the exact phase uri. The first element, later elements and other members do not
// count. Once these match, data that is null, a number or missing gives "", not nothing. The deep
// nest is balanced JSON, 524288 arrays inside one another, which would exhaust the stack of a
// parser that recurses without a limit.
INSTANTIATE_TEST_SUITE_P(
    table, phase_message,
    ::testing::Values(
        message_case{"phase", event(R"("ChampSelect")"), "ChampSelect"},
        message_case{
            "other_members_and_elements_ignored",
            R"(["anything","OnJsonApiEvent",{"uri":"/lol-gameflow/v1/gameflow-phase","data":"Lobby","x":1},4])",
            "Lobby"},
        message_case{"data_null", event("null"), ""}, message_case{"data_number", event("5"), ""},
        message_case{"data_missing", R"([8,"OnJsonApiEvent",{"uri":"/lol-gameflow/v1/gameflow-phase"}])", ""},
        message_case{"other_uri", event(R"("Lobby")", "/lol-gameflow/v1/session"), std::nullopt},
        message_case{"uri_with_suffix", event(R"("Lobby")", "/lol-gameflow/v1/gameflow-phase/"), std::nullopt},
        message_case{"uri_missing", R"([8,"OnJsonApiEvent",{"data":"Lobby"}])", std::nullopt},
        message_case{"uri_not_text", R"([8,"OnJsonApiEvent",{"data":"Lobby","uri":5}])", std::nullopt},
        message_case{
            "topic_with_suffix",
            R"([8,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase",{"data":"Lobby","uri":"/lol-gameflow/v1/gameflow-phase"}])",
            std::nullopt},
        message_case{"topic_not_text", R"([8,5,{"data":"Lobby","uri":"/lol-gameflow/v1/gameflow-phase"}])",
                     std::nullopt},
        message_case{"element_two_not_an_object", R"([8,"OnJsonApiEvent","/lol-gameflow/v1/gameflow-phase"])",
                     std::nullopt},
        message_case{"short_array", R"([8,"OnJsonApiEvent"])", std::nullopt},
        message_case{"empty_array", "[]", std::nullopt},
        message_case{"object", R"({"uri":"/lol-gameflow/v1/gameflow-phase","data":"Lobby"})", std::nullopt},
        message_case{"not_json", "hello", std::nullopt},
        message_case{"invalid_utf8", event("\"Lo\xffy\""), std::nullopt},
        message_case{"a_1_mib_phase", event("\"" + std::string(1 << 20, 'x') + "\""), std::string(1 << 20, 'x')},
        message_case{"a_1_mib_deep_nest", std::string(1 << 19, '[') + std::string(1 << 19, ']'), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- What a change of phase means ------------------------------------------

struct sequence_case {
  const char* name;
  std::string start;  // the last phase before the sequence
  std::vector<std::string> phases;
  std::vector<action> actions;  // one per phase
};

void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }

class phase_changes : public ::testing::TestWithParam<sequence_case> {};

TEST_P(phase_changes, act_on_each_new_phase) {
  // advance changes this copy in place, so each step is judged against the phase before it, as in
  // a live connection.
  std::string last = GetParam().start;
  std::vector<action> got;
  for (const auto& p : GetParam().phases) got.push_back(lcu::gameflow::advance(last, p));
  EXPECT_EQ(got, GetParam().actions);
  // The last phase is stored even when the action is none or the phase is empty. This reads the
  // back of the list, so a case needs at least one phase.
  EXPECT_EQ(last, GetParam().phases.back());
}

constexpr auto none = action::none;
constexpr auto champ = action::champ_select;
constexpr auto start = action::game_start;
constexpr auto end = action::game_end;

// An action depends on the new phase and the one before it. InProgress after GameStart gives none,
// so a normal game starts once, but after ChampSelect or Reconnect it gives game_start. The three
// closing phases give game_end each, so one game can end three times. An empty phase is stored
// like any other, which is why the ChampSelect after it acts again.
INSTANTIATE_TEST_SUITE_P(
    table, phase_changes,
    ::testing::Values(
        sequence_case{"a_whole_game",
                      "",
                      {"Lobby", "Matchmaking", "ReadyCheck", "ChampSelect", "GameStart", "InProgress",
                       "WaitingForStats", "PreEndOfGame", "EndOfGame", "Lobby"},
                      {none, none, none, champ, start, none, end, end, end, none}},
        sequence_case{
            "reconnect_then_in_progress_starts_again", "InProgress", {"Reconnect", "InProgress"}, {none, start}},
        sequence_case{"in_progress_straight_from_champ_select", "ChampSelect", {"InProgress"}, {start}},
        sequence_case{"same_phase_twice",
                      "",
                      {"ChampSelect", "ChampSelect", "GameStart", "GameStart"},
                      {champ, none, start, none}},
        sequence_case{"an_empty_phase_resets_the_last_one", "ChampSelect", {"", "ChampSelect"}, {none, champ}},
        sequence_case{"opened_mid_game_only_the_end_follows", "", {"WaitingForStats"}, {end}},
        sequence_case{"last_phase_kept_across_connections", "ChampSelect", {"ChampSelect", "GameStart"}, {none, start}},
        sequence_case{"phases_are_case_sensitive", "", {"champselect", "GAMESTART", "inprogress"}, {none, none, none}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The game id of a session answer ---------------------------------------

struct game_id_case {
  const char* name;
  std::string body;
  // The id as decimal text, or no value when the body holds no usable id.
  std::optional<std::string> id;
};

void PrintTo(const game_id_case& c, std::ostream* os) { *os << c.name; }

class session_game_id : public ::testing::TestWithParam<game_id_case> {};

TEST_P(session_game_id, is_a_nonzero_signed_64_bit_integer) {
  EXPECT_EQ(lcu::gameflow::game_id_from_session(GetParam().body), GetParam().id);
}

// The id goes in as raw JSON, so a case can also pass a fraction, an exponent or quoted text.
std::string session(std::string_view id_json) {
  return R"({"phase":"InProgress","gameData":{"gameId":)" + std::string(id_json) + "}}";
}

// The limits are those of a signed 64-bit integer: 9223372036854775807 is taken, and one more is
// refused rather than wrapped to a negative number. Zero counts as no game, also when written
// "-0". 1.0 and 1e3 are refused although their values are whole, because they are not written as
// integers. The 404 body is a valid object without "gameData", so it gives nothing like any other
// body that lacks it.
INSTANTIATE_TEST_SUITE_P(
    table, session_game_id,
    ::testing::Values(
        game_id_case{"integer", session("42"), "42"}, game_id_case{"large", session("7391823746"), "7391823746"},
        game_id_case{"negative", session("-7"), "-7"},
        game_id_case{"largest", session("9223372036854775807"), "9223372036854775807"},
        game_id_case{"smallest", session("-9223372036854775808"), "-9223372036854775808"},
        game_id_case{"two_to_the_63", session("9223372036854775808"), std::nullopt},
        game_id_case{"two_to_the_64", session("18446744073709551616"), std::nullopt},
        game_id_case{"zero", session("0"), std::nullopt}, game_id_case{"minus_zero", session("-0"), std::nullopt},
        game_id_case{"fraction", session("1.0"), std::nullopt}, game_id_case{"exponent", session("1e3"), std::nullopt},
        game_id_case{"text", session(R"("42")"), std::nullopt}, game_id_case{"null", session("null"), std::nullopt},
        game_id_case{"missing_game_id", R"({"gameData":{}})", std::nullopt},
        game_id_case{"missing_game_data", R"({"phase":"None"})", std::nullopt},
        game_id_case{"game_data_not_an_object", R"({"gameData":[42]})", std::nullopt},
        game_id_case{
            "the_clients_404_answer",
            R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No gameflow session exists."})",
            std::nullopt},
        game_id_case{"not_json", "<html>", std::nullopt}, game_id_case{"array", "[1,2]", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
