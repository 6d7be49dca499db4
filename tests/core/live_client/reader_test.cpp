// From the "allgamedata" document to LivePlayer records.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live_client/live_client.hpp"
#include "support/live_client_captures.hpp"

namespace stats {
// Placed in namespace stats because gtest finds PrintTo by argument-dependent lookup, in the
// namespace of the type. A failed comparison then shows the players as JSON instead of raw bytes.
void PrintTo(const LivePlayer& p, std::ostream* os) { *os << p.to_value().dump(); }
}  // namespace stats

namespace {

using live_client::parse_all_game_data;
using stats::LivePlayer;
using json = nlohmann::json;

// One row: the JSON text of a whole document and the players it must give, in document order. The
// name becomes part of the gtest test name, so it must be unique within its suite and hold only
// letters, digits and underscores.
struct document_case {
  const char* name;
  const char* document;
  std::vector<LivePlayer> expected;
};
// Keeps the failure output to the row's name; the document and the expected players would
// otherwise be printed with it.
void PrintTo(const document_case& c, std::ostream* os) { *os << c.name; }

// A player known only by name and team, the rest at its defaults.
LivePlayer named(std::string name, std::string tag = {}, bool local = false) {
  // The team is set to "ORDER" because that is what the parser gives an entry without a team. The
  // fields not named here keep the defaults of LivePlayer, so a row built from this also demands
  // that the parser left them alone.
  return {.summonerName = std::move(name), .tagLine = std::move(tag), .team = "ORDER", .isLocalPlayer = local};
}

// The helpers from here to with_keystone change one field of the player "p", the name used by the
// documents of the Fields rows. A row therefore fails both when its own field is wrong and when
// another field has changed with it.
LivePlayer with_champion(std::string champion) {
  auto p = named("p");
  p.champion = std::move(champion);
  return p;
}
// Replaces the "ORDER" set by named, so an empty team can be expected as well: with_team("")
// differs from a player whose team was missing.
LivePlayer with_team(std::string team) {
  auto p = named("p");
  p.team = std::move(team);
  return p;
}
// An empty position equals the default, so with_position("") is the same record as named("p").
LivePlayer with_position(std::string position) {
  auto p = named("p");
  p.position = std::move(position);
  return p;
}
// Zero is the value for "no usable id": the rows that expect with_keystone(0) are those whose id
// is refused or cannot be reached.
LivePlayer with_keystone(std::int64_t id) {
  auto p = named("p");
  p.keystoneId = id;
  return p;
}

class ParseAllGameData : public testing::TestWithParam<document_case> {};

// The comparison covers the whole list: number of players, order and each field. The document is
// parsed here by the JSON library, so a mistyped document throws and fails its row before the
// parser under test is called.
TEST_P(ParseAllGameData, GivesTheExpectedPlayers) {
  EXPECT_EQ(parse_all_game_data(json::parse(GetParam().document)), GetParam().expected);
}

// Unless a case is about the user, "activePlayer" names someone else.
#define ONE(player) R"({"activePlayer":{"summonerName":"user#KR1"},"allPlayers":[)" player "]}"

// The sources are tried in order: the game name with its tag, then riotId, then summonerName, the
// last two split at the first '#'. A key that is present decides even when its value is unusable:
// with riotIdGameName null, gameName "g" is not looked at, and riotId "r#1" gives name "r" and tag
// "1". Likewise the tag 5 hides tagLine "t", so the pair fails although "g" is text, and
// summonerName "s#9" gives "s" and "9". When no source holds usable text, the name is empty and
// the player is still listed.
INSTANTIATE_TEST_SUITE_P(
    NameRule, ParseAllGameData,
    testing::Values(
        document_case{"RiotIdParts",
                      ONE(R"({"riotIdGameName":"Hide on bush","riotIdTagLine":"KR1","summonerName":"x"})"),
                      {named("Hide on bush", "KR1")}},
        document_case{"GameNameAndTagLine", ONE(R"({"gameName":"페이커","tagLine":"KR1"})"), {named("페이커", "KR1")}},
        document_case{
            "TaglineSpelledLowerCase", ONE(R"({"riotIdGameName":"a","riotIdTagline":"b"})"), {named("a", "b")}},
        document_case{
            "SummonerNameWithTag", ONE(R"({"summonerName":"Hide on bush#KR1"})"), {named("Hide on bush", "KR1")}},
        document_case{"PlainSummonerName", ONE(R"({"summonerName":"Hide on bush"})"), {named("Hide on bush")}},
        document_case{"SplitAtTheFirstHash", ONE(R"({"summonerName":"a#b#c"})"), {named("a", "b#c")}},
        document_case{
            "NullGameNameFallsToRiotId",
            ONE(R"({"riotIdGameName":null,"gameName":"g","riotIdTagLine":"t","riotId":"r#1","summonerName":"s"})"),
            {named("r", "1")}},
        document_case{"NullGameNameFallsToSummonerName",
                      ONE(R"({"riotIdGameName":null,"gameName":"g","riotIdTagLine":"t","summonerName":"s"})"),
                      {named("s")}},
        document_case{"PresentNonTextTagDecides",
                      ONE(R"({"riotIdGameName":"g","riotIdTagLine":5,"tagLine":"t","summonerName":"s#9"})"),
                      {named("s", "9")}},
        document_case{"TagWithEmptyNameFallsToRiotId",
                      ONE(R"({"riotIdGameName":"","riotIdTagLine":"t","riotId":"r"})"),
                      {named("r")}},
        document_case{"EmptyRiotIdFallsToSummonerName", ONE(R"({"riotId":"","summonerName":"s"})"), {named("s")}},
        document_case{"NoNameAtAll", ONE(R"({"summonerName":7})"), {named("")}}),
    [](const auto& row) { return std::string(row.param.name); });

// A prefix and suffix are cut from the raw champion name only if both fit without sharing a
// character: "Character__Name" has 15 characters, 10 and 5, and leaves nothing, while
// "Character_Name" has 14 and stays whole. A team that is missing or not text becomes "ORDER", but
// an empty text stays empty. Position words are translated only in their exact upper-case
// spelling. A keystone id must be a JSON integer that fits in 64 signed bits: 9223372036854775807
// is kept, while one more would wrap to a negative number if simply converted, so it gives 0, as
// do 8010.0 and "8010".
INSTANTIATE_TEST_SUITE_P(
    Fields, ParseAllGameData,
    testing::Values(
        document_case{"DisplayNamePrefix",
                      ONE(R"({"summonerName":"p","rawChampionName":"game_character_displayname_TwistedFate"})"),
                      {with_champion("TwistedFate")}},
        document_case{"DisplayNamePrefixAlone",
                      ONE(R"({"summonerName":"p","rawChampionName":"game_character_displayname_"})"),
                      {with_champion("")}},
        document_case{"CharacterForm",
                      ONE(R"({"summonerName":"p","rawChampionName":"Character_MonkeyKing_Name"})"),
                      {with_champion("MonkeyKing")}},
        document_case{"CharacterFormWithNothingBetween",
                      ONE(R"({"summonerName":"p","rawChampionName":"Character__Name"})"),
                      {with_champion("")}},
        document_case{"CharacterFormOverlapping",
                      ONE(R"({"summonerName":"p","rawChampionName":"Character_Name"})"),
                      {with_champion("Character_Name")}},
        document_case{"CharacterWithoutSuffix",
                      ONE(R"({"summonerName":"p","rawChampionName":"Character_Ahri"})"),
                      {with_champion("Character_Ahri")}},
        document_case{
            "OtherRawNameUnchanged", ONE(R"({"summonerName":"p","rawChampionName":"Ahri"})"), {with_champion("Ahri")}},
        document_case{"RawNameNotText", ONE(R"({"summonerName":"p","rawChampionName":["Ahri"]})"), {with_champion("")}},
        document_case{"TeamMissing", ONE(R"({"summonerName":"p"})"), {with_team("ORDER")}},
        document_case{"TeamEmptyStaysEmpty", ONE(R"({"summonerName":"p","team":""})"), {with_team("")}},
        document_case{"TeamNotText", ONE(R"({"summonerName":"p","team":200})"), {with_team("ORDER")}},
        document_case{"TeamChaos", ONE(R"({"summonerName":"p","team":"CHAOS"})"), {with_team("CHAOS")}},
        document_case{
            "SupportIsUtility", ONE(R"({"summonerName":"p","position":"SUPPORT"})"), {with_position("UTILITY")}},
        document_case{"MiddleIsMid", ONE(R"({"summonerName":"p","position":"MIDDLE"})"), {with_position("MID")}},
        document_case{
            "LowerCaseWordsUnchanged", ONE(R"({"summonerName":"p","position":"middle"})"), {with_position("middle")}},
        document_case{"ArenaPositionNone", ONE(R"({"summonerName":"p","position":"NONE"})"), {with_position("NONE")}},
        document_case{
            "BotWithEmptyPosition", ONE(R"({"summonerName":"p","position":"","isBot":true})"), {with_position("")}},
        document_case{"PositionMissing", ONE(R"({"summonerName":"p","position":null})"), {with_position("")}},
        document_case{
            "KeystoneId", ONE(R"({"summonerName":"p","runes":{"keystone":{"id":8010}}})"), {with_keystone(8010)}},
        document_case{
            "NegativeKeystoneId", ONE(R"({"summonerName":"p","runes":{"keystone":{"id":-3}}})"), {with_keystone(-3)}},
        document_case{"LargestKeystoneId",
                      ONE(R"({"summonerName":"p","runes":{"keystone":{"id":9223372036854775807}}})"),
                      {with_keystone(9223372036854775807)}},
        document_case{"KeystoneIdTooLarge",
                      ONE(R"({"summonerName":"p","runes":{"keystone":{"id":9223372036854775808}}})"),
                      {with_keystone(0)}},
        document_case{"KeystoneIdWithFraction",
                      ONE(R"({"summonerName":"p","runes":{"keystone":{"id":8010.0}}})"),
                      {with_keystone(0)}},
        document_case{
            "KeystoneIdAsText", ONE(R"({"summonerName":"p","runes":{"keystone":{"id":"8010"}}})"), {with_keystone(0)}},
        document_case{"RunesNotAnObject", ONE(R"({"summonerName":"p","runes":[1]})"), {with_keystone(0)}},
        document_case{
            "SpellsAndKeystoneNames",
            ONE(R"({"summonerName":"p","summonerSpells":{"summonerSpellOne":{"displayName":"점멸"},
                              "summonerSpellTwo":{"displayName":5}},"runes":{"keystone":{"displayName":"정복자"}}})"),
            {LivePlayer{.summonerName = "p", .team = "ORDER", .spell1Name = "점멸", .keystoneName = "정복자"}}}),
    [](const auto& row) { return std::string(row.param.name); });

// These rows fix who is marked local. Name and tag must both match, so "me" with KR2 is not the
// user "me" with KR1. An entry's raw summonerName is also compared, unsplit: "me" matches the user
// "me#KR1", but "me#KR9" does not match the user "me". Without an activePlayer object the user's
// name is empty, and an entry lacking summonerName then equals it, which makes it local. Entries
// that are not objects still give a blank player, so positions in the list are kept, and the list
// is not cut at ten. A missing or misshapen list gives no players.
INSTANTIATE_TEST_SUITE_P(
    Document, ParseAllGameData,
    testing::Values(
        document_case{"LocalByRiotId",
                      R"({"activePlayer":{"riotIdGameName":"me","riotIdTagLine":"KR1"},"allPlayers":[
                          {"riotIdGameName":"me","riotIdTagLine":"KR2"},{"riotIdGameName":"me","riotIdTagLine":"KR1"}]})",
                      {named("me", "KR2"), named("me", "KR1", true)}},
        // Late 2023 to 2024: the user as "Name#TAG", the players by bare name.
        document_case{
            "LocalByRawSummonerName",
            R"({"activePlayer":{"summonerName":"me#KR1"},"allPlayers":[{"summonerName":"you"},{"summonerName":"me"}]})",
            {named("you"), named("me", "", true)}},
        document_case{
            "RawSummonerNameIsNotSplit",
            R"({"activePlayer":{"summonerName":"me"},"allPlayers":[{"summonerName":"me#KR9","riotId":"x#1"}]})",
            {named("x", "1")}},
        document_case{
            "WithoutActivePlayerEveryNamelessEntryIsLocal",
            R"({"allPlayers":[{"summonerName":"a"},{"riotIdGameName":"b","riotIdTagLine":"c"},{"team":"CHAOS"}]})",
            {named("a"), named("b", "c", true), LivePlayer{.team = "CHAOS", .isLocalPlayer = true}}},
        document_case{"SpectatorSeesNoLocalPlayer",
                      R"({"activePlayer":{"error":"Spectator mode doesn't currently support this feature"},
                          "allPlayers":[{"summonerName":"a#1","riotIdGameName":"a","riotIdTagLine":"1"}]})",
                      {named("a", "1")}},
        document_case{"NonObjectEntriesAreKept",
                      R"({"activePlayer":{"summonerName":"me"},"allPlayers":[1,null,"me",[]]})",
                      {named(""), named(""), named(""), named("")}},
        document_case{"NonObjectEntriesWithoutUser", R"({"allPlayers":[1]})", {named("", "", true)}},
        document_case{
            "MoreThanTenPlayers",
            R"({"allPlayers":[{"summonerName":"1"},{"summonerName":"2"},{"summonerName":"3"},{"summonerName":"4"},
                          {"summonerName":"5"},{"summonerName":"6"},{"summonerName":"7"},{"summonerName":"8"},
                          {"summonerName":"9"},{"summonerName":"10"},{"summonerName":"11"},{"summonerName":"12"}],
                          "activePlayer":{"summonerName":"12"}})",
            {named("1"), named("2"), named("3"), named("4"), named("5"), named("6"), named("7"), named("8"), named("9"),
             named("10"), named("11"), named("12", "", true)}},
        document_case{"NoAllPlayers", R"({"activePlayer":{"summonerName":"me"},"events":{"Events":[]}})", {}},
        document_case{"AllPlayersNotAnArray", R"({"allPlayers":{"0":{"summonerName":"a"}}})", {}},
        document_case{"EmptyAllPlayers", R"({"allPlayers":[]})", {}},
        document_case{"DocumentNotAnObject", R"([{"summonerName":"a"}])", {}},
        document_case{
            "ActivePlayerNotAnObject", R"({"activePlayer":"me","allPlayers":[{"summonerName":"me"}]})", {named("me")}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The real documents, whole ----------------------------------------------

LivePlayer live(std::string name, std::string tag, std::string champion, std::string team, std::string position,
                std::string spell1, std::string spell2, std::int64_t keystone, std::string keystone_name,
                bool local = false) {
  // The values are matched to the fields of LivePlayer by position, not by name. The order here
  // has to follow the declaration: most fields are strings, so two swapped ones would still
  // compile and only show up as a failed comparison.
  return {std::move(name),          std::move(tag),
          std::move(champion),      std::move(team),
          std::move(position),      std::move(spell1),
          std::move(spell2),        keystone,
          std::move(keystone_name), local};
}

// Runs all the rules together on a captured document in which players have a name and a tag. The
// rows above change one thing at a time; this one catches rules that disturb each other.
TEST(RealDocuments, RiotIdEraGivesTheTenPlayers) {
  // Listed in the order of the document, one side after the other. The order of the two spells
  // matters too: "Flash" is in the first slot for some players and in the second for others, and
  // the parser must not sort them. The last argument marks the user and is given for one player
  // only.
  const std::vector<LivePlayer> expected = {
      live("XXXDARKSASUKEXXX", "SLD", "Sett", "ORDER", "TOP", "Killer Instinct", "Flash", 8010, "Conqueror"),
      live("Akayuma", "NA1", "Amumu", "ORDER", "JUNGLE", "Flash", "Absolute Zero", 8112, "Electrocute"),
      live("06h00", "1234", "Lissandra", "ORDER", "MID", "Flash", "Static Field", 8112, "Electrocute"),
      live("Loving Incubus", "SDBG", "Samira", "ORDER", "BOTTOM", "Flash", "Petrifying Gaze", 8010, "Conqueror"),
      live("Trollipopi", "NA1", "Rell", "ORDER", "UTILITY", "Flash", "Slicing Maelstrom", 8128, "Dark Harvest"),
      live("troshgad", "NA1", "Renekton", "CHAOS", "TOP", "Petrifying Gaze", "Flash", 8010, "Conqueror"),
      live("SKØTCH", "NA1", "Shaco", "CHAOS", "JUNGLE", "Chronoshift", "Ignite", 8128, "Dark Harvest"),
      live("Aphroditeishot", "NA1", "Teemo", "CHAOS", "MID", "Flash", "Spirit Rush", 8128, "Dark Harvest", true),
      live("DatBoiWhoWon", "NA1", "Aurora", "CHAOS", "BOTTOM", "Static Field", "Flash", 8112, "Electrocute"),
      live("hipple12", "NA1", "Ezreal", "CHAOS", "UTILITY", "Chum the Waters", "Flash", 8005, "Press the Attack"),
  };
  // The capture is handed over as a parsed document, so no server or client takes part and a
  // failure here points at the parser or at the expected list.
  EXPECT_EQ(parse_all_game_data(test_support::capture(test_support::riot_id_2025)), expected);
}

// The older form of the document: names come without a tag, so each expected tagLine is empty. The
// user has to be found by name alone, here the fifth player.
TEST(RealDocuments, SummonerNameEraGivesTheTenPlayers) {
  // Champions are the internal names cut from the raw champion name, hence "MissFortune" in one
  // word, while spells and keystones keep their display names with spaces.
  const std::vector<LivePlayer> expected = {
      live("RedeclawLol", "", "Jax", "ORDER", "TOP", "Teleport", "Flash", 8010, "Conqueror"),
      live("pee woo woo", "", "Talon", "ORDER", "JUNGLE", "Challenging Smite", "Flash", 8010, "Conqueror"),
      live("iAmKAMl", "", "Kassadin", "ORDER", "MID", "Flash", "Ignite", 8112, "Electrocute"),
      live("nioini", "", "Caitlyn", "ORDER", "BOTTOM", "Heal", "Flash", 8008, "Lethal Tempo"),
      live("LugnutsK", "", "Zyra", "ORDER", "UTILITY", "Flash", "Exhaust", 8229, "Arcane Comet", true),
      live("baked mankey", "", "Renekton", "CHAOS", "TOP", "Flash", "Ignite", 8010, "Conqueror"),
      live("hamedu", "", "Viego", "CHAOS", "JUNGLE", "Challenging Smite", "Flash", 8010, "Conqueror"),
      live("Ryan2958p", "", "Graves", "CHAOS", "MID", "Ignite", "Flash", 8021, "Fleet Footwork"),
      live("kelnex", "", "MissFortune", "CHAOS", "BOTTOM", "Heal", "Flash", 8229, "Arcane Comet"),
      live("Meroqie", "", "Lux", "CHAOS", "UTILITY", "Barrier", "Flash", 8128, "Dark Harvest"),
  };
  EXPECT_EQ(parse_all_game_data(test_support::capture(test_support::ranked_2021)), expected);
}

}  // namespace
