#include "orchestrator/prompt.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orchestrator/pipeline_world.hpp"

namespace {

using namespace pipeline_test;
using orchestrator::prompt::fixed;
using orchestrator::prompt::name_map;
using orchestrator::prompt::player_line;
using stats::MatchStats;
using stats::PlayerStats;
using test_support::run_async;

// ---- Number formats ---------------------------------------------------------

struct number_row {
  const char* name;
  double value;
  int decimals;
  std::string text;
};
void PrintTo(const number_row& row, std::ostream* os) { *os << row.name; }

class FixedDecimals : public testing::TestWithParam<number_row> {};

TEST_P(FixedDecimals, RoundToNearestWithTiesToEven) {
  EXPECT_EQ(fixed(GetParam().value, GetParam().decimals), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, FixedDecimals,
                         testing::Values(number_row{"TieDownToEven", 62.5, 0, "62"},
                                         number_row{"TieUpToEven", 63.5, 0, "64"},
                                         number_row{"TieInTheSecondDecimal", 0.125, 2, "0.12"},
                                         number_row{"TieInTheFirstDecimal", 2.25, 1, "2.2"},
                                         // 2.35 is stored a little above the tie
                                         number_row{"NearTieGoesToTheNearer", 2.35, 1, "2.4"},
                                         number_row{"Padded", 3.5, 2, "3.50"}, number_row{"Zero", 0.0, 2, "0.00"},
                                         number_row{"SmallNegativeKeepsItsSign", -0.4, 0, "-0"},
                                         number_row{"Large", 123456.789, 1, "123456.8"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- One player's line ------------------------------------------------------

MatchStats match(std::string champion, bool win, int kills, int deaths, int assists) {
  MatchStats m;
  m.champion = std::move(champion);
  m.win = win;
  m.kills = kills;
  m.deaths = deaths;
  m.assists = assists;
  return m;
}

// Newest first: `results` as W and L.
std::vector<MatchStats> record(std::string_view results, std::string champion, int kills, int deaths, int assists) {
  std::vector<MatchStats> out;
  for (char r : results) out.push_back(match(champion, r == 'W', kills, deaths, assists));
  return out;
}

PlayerStats someone(std::string position, std::string champion, std::vector<MatchStats> matches = {}) {
  PlayerStats p = player("누군가", "ORDER", std::move(position), std::move(champion));
  p.recentMatches = std::move(matches);
  return p;
}

const name_map names = {{"Ahri", "아리"}, {"Zed", "제드"}, {"Lux", "럭스"}};

struct line_row {
  const char* name;
  PlayerStats player;
  std::optional<stats::carry_slump> pick;
  std::string line;
};
void PrintTo(const line_row& row, std::ostream* os) { *os << row.name; }

class PlayerLine : public testing::TestWithParam<line_row> {};

TEST_P(PlayerLine, ShowsEachPieceOnlyPastItsThreshold) {
  EXPECT_EQ(player_line(GetParam().player, names, GetParam().pick), GetParam().line);
}

line_row streamer() {
  PlayerStats p = someone("MID", "Ahri", record("WWWWW", "Ahri", 9, 1, 9));
  p.summonerName.clear();
  p.masteryLevel = 7;
  return {"HiddenNameGetsTheStreamerLineOnly", p, stats::carry_slump{"", "x"},
          "  미드: (스트리머 모드, 정보 비공개) 현재챔피언 아리"};
}

line_row everything_of_three_matches() {
  PlayerStats p = someone("MID", "Ahri");
  p.tier = "GOLD";
  p.rank = "II";
  p.lp = 45;
  p.masteryLevel = 7;
  p.masteryPoints = 123'456;
  p.topMasteryChampions = {"Ahri", "Zed", "Unknown", "Lux"};
  const int damage[] = {20'000, 21'000, 20'500};      // mean 20.5k: a tie
  const double participation[] = {0.5, 0.75, 0.625};  // mean 62.5%: a tie
  const int vision[] = {24, 26, 23};
  const bool won[] = {true, false, true};
  const int kills[] = {3, 2, 1}, deaths[] = {2, 1, 1}, assists[] = {4, 1, 3};
  for (int i = 0; i < 3; ++i) {
    MatchStats m = match("Ahri", won[i], kills[i], deaths[i], assists[i]);
    m.gameDuration = 1800;
    m.cs = 180;
    m.damageToChampions = damage[i];
    m.killParticipation = participation[i];
    m.visionScore = vision[i];
    m.pentaKills = i == 0 ? 1 : 0;
    p.recentMatches.push_back(m);
  }
  return {"ThreeMatchesGiveOneChampionMainsAndStatistics", p, std::nullopt,
          "  미드: GOLD II 45LP, 현재챔피언 아리(숙련도 7레벨 123k), 최근3게임 승률 67%, KDA 3.50, "
          "[원챔: '아리' 3판 2승1패], 주챔: 제드/Unknown, CS/분 6.0 | 평딜 20k | 킬관여 62% | 시야 24 | 펜타킬 1회"};
}

std::vector<line_row> line_rows() {
  std::vector<line_row> rows;
  rows.push_back(streamer());
  rows.push_back({"NoMatchesShowZeros", someone("TOP", "Garen"), std::nullopt,
                  "  탑: 언랭크, 현재챔피언 Garen, 최근0게임 승률 0%, KDA 0.00"});
  rows.push_back({"TwoLikeResultsAreAStreakButNoMore", someone("JUNGLE", "Zed", record("WW", "Zed", 2, 0, 1)),
                  std::nullopt, "  정글: 언랭크, 현재챔피언 제드, 최근2게임 승률 100%, KDA 6.00, 2연승"});
  rows.push_back(everything_of_three_matches());
  rows.push_back({"FiveMatchesBringTheWarnings", someone("JUNGLE", "Zed", record("LLLLW", "Lux", 1, 5, 1)),
                  std::nullopt,
                  "  정글: 언랭크, 현재챔피언 제드, 최근5게임 승률 20%, KDA 0.40, 4연패 "
                  "⚠️저승률주의/KDA위험"});
  rows.push_back(
      {"ExactlyThirtyFivePercentAndKdaOneWarnNothing",
       someone("TOP", "Garen", record("LLWWWWWWWLLLLLLLLLLL", "Garen", 1, 2, 1)), std::nullopt,
       "  탑: 언랭크, 현재챔피언 Garen, 최근20게임 승률 35%, KDA 1.00, 2연패, [원챔: 'Garen' 20판 7승13패]"});
  rows.push_back({"ALowRateAfterAWinWarnsNothing", someone("MID", "Lux", record("WLLLL", "Ahri", 5, 1, 5)),
                  std::nullopt, "  미드: 언랭크, 현재챔피언 럭스, 최근5게임 승률 20%, KDA 10.00"});
  PlayerStats low_mastery = someone("UTILITY", "Lux");
  low_mastery.masteryLevel = 1;
  low_mastery.masteryPoints = 999;
  rows.push_back({"MasteryPointsAreWholeThousands", low_mastery, std::nullopt,
                  "  서포터: 언랭크, 현재챔피언 럭스(숙련도 1레벨 0k), 최근0게임 승률 0%, KDA 0.00"});
  PlayerStats negative = low_mastery;
  negative.masteryPoints = -1500;
  rows.push_back({"NegativePointsTruncateTowardZero", negative, std::nullopt,
                  "  서포터: 언랭크, 현재챔피언 럭스(숙련도 1레벨 -1k), 최근0게임 승률 0%, KDA 0.00"});
  PlayerStats carry = someone("BOTTOM", "Ahri");
  rows.push_back({"TheBestIsTheCarry", carry, stats::carry_slump{"누군가", "다른이"},
                  "  원딜: 언랭크, 현재챔피언 아리, 최근0게임 승률 0%, KDA 0.00 [캐리후보]"});
  rows.push_back({"TheWorstIsInASlump", carry, stats::carry_slump{"다른이", "누군가"},
                  "  원딜: 언랭크, 현재챔피언 아리, 최근0게임 승률 0%, KDA 0.00 [슬럼프]"});
  PlayerStats other_position = someone("SUPPORT", "");
  rows.push_back({"OtherPositionsShowAsStored", other_position, std::nullopt,
                  "  SUPPORT: 언랭크, 현재챔피언 , 최근0게임 승률 0%, KDA 0.00"});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Pieces, PlayerLine, testing::ValuesIn(line_rows()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MainChampions, SkipTheCurrentOneAndTakeTwo) {
  PlayerStats p = someone("MID", "Ahri");
  p.topMasteryChampions = {"Ahri", "Ahri", "Unknown", "Zed", "Lux"};
  EXPECT_EQ(orchestrator::prompt::main_champions(p, names), (std::vector<std::string>{"Unknown", "제드"}));
  p.topMasteryChampions = {"Ahri"};
  EXPECT_TRUE(orchestrator::prompt::main_champions(p, names).empty());
}

// ---- Whole prompts ------------------------------------------------------------

const std::string korean_rules =
    "반드시 150단어 이내로 작성해. 어떤 이유로도 이 글자 수를 초과하면 안 된다. 챔피언 이름은 절대 영어로 읽지 말고, "
    "리그 오브 레전드 공식 한국어 이름으로 표기해줘. 승리 확률, 승률 퍼센트(% 수치)는 절대 언급하지 마. 정성적 "
    "표현(유리/불리/팽팽 등)만 사용해.";

const std::string every_placeholder =
    "D:{player_data}\nP:{my_position}\nC:{my_champion}\nE:{enemy_laner}\n"
    "L:{ally_adc}/{ally_support}/{enemy_adc}/{enemy_support}\nR:{custom_instructions}\nW:{max_words} {unknown}";

class Prompt : public testing::Test {
 protected:
  std::string build(std::vector<PlayerStats> players, std::string mode = "mode1") {
    return run_async(orchestrator::prompt::build_prompt(std::move(mode), std::move(players), settings));
  }
  settings::Settings with_template(std::string text) {
    settings::Settings s;
    s.prompts["mode1"] = std::move(text);
    return s;
  }

  world w;
  settings::Settings settings = with_template(every_placeholder);
};

TEST_F(Prompt, BottomLanerSeesBothEnemyBottomLaners) {
  PlayerStats enemy_adc = player("상대원딜", "CHAOS", "BOTTOM", "Caitlyn");
  enemy_adc.recentMatches = record("WW", "Caitlyn", 2, 1, 2);
  PlayerStats hidden = player("", "CHAOS", "UTILITY", "Lux");
  const std::string prompt = build(
      {player("나", "ORDER", "BOTTOM", "Jinx", true), player("서폿", "ORDER", "UTILITY", "Thresh"), enemy_adc, hidden});
  EXPECT_EQ(prompt,
            "D:\n[우리팀]\n"
            "  원딜: 언랭크, 현재챔피언 징크스, 최근0게임 승률 0%, KDA 0.00\n"
            "  서포터: 언랭크, 현재챔피언 쓰레쉬, 최근0게임 승률 0%, KDA 0.00\n"
            "\n[상대팀]\n"
            "  원딜: 언랭크, 현재챔피언 케이틀린, 최근2게임 승률 100%, KDA 4.00, 2연승\n"
            "  서포터: (스트리머 모드, 정보 비공개) 현재챔피언 럭스\n"
            "P:원딜\nC:징크스\n"
            "E:상대 원딜 케이틀린(언랭크 최근2게임 WR100% KDA 4.00), 상대 서포터 럭스(비공개)\n"
            "L:징크스/쓰레쉬/케이틀린/럭스\n"
            "R:" +
                korean_rules + "\nW:150 {unknown}");
}

TEST_F(Prompt, MidLanerAgainstAPlayerWithoutHistory) {
  settings = with_template("{enemy_laner}|{enemy_adc}|{ally_support}");
  EXPECT_EQ(build({player("나", "ORDER", "MID", "Ahri", true), player("상대", "CHAOS", "MID", "Zed")}),
            "상대 미드 제드(언랭크 전적없음 KDA 0.00)|정보없음|정보없음");
  EXPECT_EQ(build({player("나", "ORDER", "MID", "Ahri", true), player("상대", "CHAOS", "TOP", "Zed")}),
            "상대 미드 정보없음|정보없음|정보없음");
}

TEST_F(Prompt, SupportWithoutAnEnemySupport) {
  settings = with_template("{enemy_laner}");
  EXPECT_EQ(build({player("나", "ORDER", "UTILITY", "Thresh", true), player("상대", "CHAOS", "BOTTOM", "Zed")}),
            "상대 원딜 제드(언랭크 전적없음 KDA 0.00), 상대 서포터 정보없음");
}

TEST_F(Prompt, WithoutTheUserOrderIsOursAndNothingIsKnownOfTheLane) {
  EXPECT_EQ(build({}), "D:\n[우리팀]\n\n[상대팀]\nP:\nC:\nE:상대  정보없음\nL:정보없음/정보없음/정보없음/정보없음\nR:" +
                           korean_rules + "\nW:150 {unknown}");
}

TEST_F(Prompt, AUserOnAnUnknownTeamFacesOrderAndChaosIsLeftOut) {
  settings = with_template("{player_data}");
  EXPECT_EQ(build({player("나", "", "MID", "Ahri", true), player("빨강", "CHAOS", "MID", "Zed"),
                   player("파랑", "ORDER", "TOP", "Garen")}),
            "\n[우리팀]\n  미드: 언랭크, 현재챔피언 아리, 최근0게임 승률 0%, KDA 0.00\n"
            "\n[상대팀]\n  탑: 언랭크, 현재챔피언 가렌, 최근0게임 승률 0%, KDA 0.00");
}

TEST_F(Prompt, EachTeamTagsItsOwnCarryAndSlump) {
  settings = with_template("{player_data}");
  PlayerStats hot = player("잘함", "ORDER", "TOP", "Garen");
  hot.recentMatches = record("WWW", "Garen", 10, 1, 10);
  PlayerStats cold = player("못함", "ORDER", "MID", "Ahri", true);
  cold.recentMatches = record("LLL", "Zed", 1, 10, 1);
  PlayerStats alone = player("혼자", "CHAOS", "MID", "Zed");
  alone.recentMatches = record("W", "Zed", 1, 1, 1);
  const auto prompt = build({hot, cold, alone});
  EXPECT_NE(prompt.find("  탑: 언랭크, 현재챔피언 가렌, 최근3게임 승률 100%, KDA 20.00, 3연승 [캐리후보], [원챔:"),
            std::string::npos);
  EXPECT_NE(prompt.find("KDA 0.20, 3연패 [슬럼프]\n"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("[캐리후보]", prompt.find("[상대팀]")), std::string::npos);  // one scorable enemy: no tags
}

struct language_row {
  const char* name;
  std::string language;
  std::string rules;
};
void PrintTo(const language_row& row, std::ostream* os) { *os << row.name; }

class PromptLanguage : public Prompt, public testing::WithParamInterface<language_row> {};

TEST_P(PromptLanguage, RulesFollowTheSettingAndTheUsersOwnComeLast) {
  settings = with_template("{custom_instructions}|{max_words}|{style_guide}");
  settings.briefingLanguage = GetParam().language;
  settings.briefingMaxWords = 90;
  settings.customInstructions = "  ";
  EXPECT_EQ(build({}), GetParam().rules + "   |90|" + orchestrator::prompt::style_guide(90));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PromptLanguage,
    testing::Values(language_row{"Japanese", "日本語", "必ず日本語のみで回答してください。"},
                    language_row{"English", "English", "Respond in English only."},
                    language_row{
                        "LowerCaseEnglishIsKorean", "english",
                        "반드시 90단어 이내로 작성해. 어떤 이유로도 이 글자 수를 초과하면 안 된다. 챔피언 이름은 "
                        "절대 영어로 읽지 말고, 리그 오브 레전드 공식 한국어 이름으로 표기해줘. 승리 확률, 승률 "
                        "퍼센트(% 수치)는 절대 언급하지 마. 정성적 표현(유리/불리/팽팽 등)만 사용해."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Prompt, LaterStepsReplaceWhatEarlierStepsInserted) {
  settings = with_template("{player_data}|{my_champion}|{custom_instructions}");
  settings.briefingLanguage = "English";
  settings.customInstructions = "{max_words} words, {player_data}";
  // An instruction holding a later placeholder is filled; a champion id or an
  // instruction holding an earlier one stays as it is.
  const auto prompt = build({player("{my_champion}", "ORDER", "MID", "{player_data}", true)});
  EXPECT_EQ(prompt,
            "\n[우리팀]\n  미드: 언랭크, 현재챔피언 {player_data}, 최근0게임 승률 0%, KDA 0.00\n\n[상대팀]|"
            "{player_data}|Respond in English only. 150 words, {player_data}");
}

TEST_F(Prompt, TemplatesComeFromTheSettingsThenTheDefaults) {
  settings = with_template("");
  EXPECT_EQ(build({}, "mode1"), "");  // an empty entry is still the template
  settings.prompts.erase("mode2");
  const auto builtin = settings::default_prompts().at("mode2");
  const auto prompt = build({}, "mode2");
  EXPECT_EQ(prompt.substr(0, 40), builtin.substr(0, 40));
  EXPECT_EQ(prompt.find("{player_data}"), std::string::npos);
  EXPECT_EQ(build({}, "mode3"), "");
}

TEST(StyleGuide, IsFourLinesEndingWithTheLimit) {
  const auto guide = orchestrator::prompt::style_guide(123);
  EXPECT_EQ(std::count(guide.begin(), guide.end(), '\n'), 3);
  EXPECT_EQ(guide.rfind("- 쉬운 말로 써.", 0), 0u);
  EXPECT_TRUE(guide.ends_with("\n- 반드시 123단어 이내로 써."));
  EXPECT_NE(guide.find("\"'○○'는 주의해야 할 선수입니다\"처럼"), std::string::npos);
}

}  // namespace
