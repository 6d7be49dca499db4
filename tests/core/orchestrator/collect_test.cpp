/*
 * Runs the poll for a game's ten players against scripted answers, and the conversion of live
 * players into placeholder entries. Each table row lists what successive reads return; a reader
 * lambda turns them into rosters tagged with the read's number and counts its calls. The poll gets
 * a pause of 0 ms, so twenty reads take no real waiting. The tag on the returned list then tells
 * which read the poll settled on.
 */
#include "orchestrator/collect.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/async.hpp"

namespace {

using orchestrator::collect::LivePlayer;
using test_support::run_async;
using namespace std::chrono_literals;

// One answer of the Live Client Data, as the reader gives it.
enum class answer { full, gap, nine, eight, eleven };

std::vector<LivePlayer> roster(answer a, int tag) {
  const std::size_t n = a == answer::nine ? 9 : a == answer::eight ? 8 : a == answer::eleven ? 11 : 10;
  std::vector<LivePlayer> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].summonerName = "read" + std::to_string(tag);
    out[i].position = "MID";
  }
  // A gap is a full list of ten in which the fifth player has no position.
  if (a == answer::gap) out[4].position.clear();
  return out;
}

struct poll_row {
  const char* name;
  std::vector<answer> answers;  // the last one repeats
  int reads;                    // how many reads the poll makes
  int taken;                    // the read whose players come back (1-based), 0 for none
};
void PrintTo(const poll_row& row, std::ostream* os) { *os << row.name; }

class WaitForPlayers : public testing::TestWithParam<poll_row> {};

TEST_P(WaitForPlayers, TakesTenPlayersAtOnceOrTheFifthWithAGap) {
  int reads = 0;
  const auto& answers = GetParam().answers;
  orchestrator::collect::player_read read =
      [&]() -> runtime::awaitable<util::expected<std::vector<LivePlayer>, std::string>> {
    // The index stops at the last answer: with {gap, gap, gap, eight}, read 20 asks for index 19
    // and gets index 3, eight.
    const auto a = answers[std::min<std::size_t>(static_cast<std::size_t>(reads), answers.size() - 1)];
    // Counted before the roster is built, so tags start at 1 like `taken`.
    ++reads;
    co_return roster(a, reads);
  };
  const auto got = run_async(orchestrator::collect::wait_for_players(read, 0ms));
  ASSERT_TRUE(got);
  EXPECT_EQ(reads, GetParam().reads);
  // Finding no usable list is a success with an empty vector, not an error.
  if (GetParam().taken == 0) {
    EXPECT_TRUE(got->empty());
  } else {
    ASSERT_EQ(got->size(), 10u);
    EXPECT_EQ(got->front().summonerName, "read" + std::to_string(GetParam().taken));
  }
}

using enum answer;
// Gaps are counted over the whole poll: in the third row they fall on reads 1, 3, 5, 7 and 9, so
// the ninth read is the fifth gap and ends it.
INSTANTIATE_TEST_SUITE_P(
    Answers, WaitForPlayers,
    testing::Values(poll_row{"TenWithPositionsEndItAtOnce", {full}, 1, 1},
                    poll_row{"TheFifthAnswerWithAGapIsTaken", {gap}, 5, 5},
                    poll_row{
                        "GapsNeedNotFollowOneAnother", {gap, eight, gap, nine, gap, eight, gap, eleven, gap}, 9, 9},
                    poll_row{"AFullAnswerBeatsTheKeptOne", {gap, gap, full}, 3, 3},
                    poll_row{"TheLastKeptListAfterTwentyReads", {gap, gap, gap, eight}, 20, 3},
                    poll_row{"NineOrElevenAreNeverKept", {nine, eleven}, 20, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// An error from the reader is passed on after one read, unlike a short roster, which is read
// again.
TEST(WaitForPlayersFailure, AClientThatCannotBeBuiltEndsThePoll) {
  int reads = 0;
  orchestrator::collect::player_read read =
      [&]() -> runtime::awaitable<util::expected<std::vector<LivePlayer>, std::string>> {
    ++reads;
    co_return util::unexpected(std::string("no anchor"));
  };
  const auto got = run_async(orchestrator::collect::wait_for_players(read, 0ms));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "no anchor");
  EXPECT_EQ(reads, 1);
}

TEST(Placeholders, OnePerLivePlayerInRosterOrder) {
  std::vector<LivePlayer> live(2);
  live[0].summonerName = "첫째";
  live[1].summonerName = "둘째";
  live[1].team = "CHAOS";
  const auto players = orchestrator::collect::placeholders_from_live(live);
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].summonerName, "첫째");
  EXPECT_EQ(players[1].team, "CHAOS");
  EXPECT_EQ(players[1].tier, "UNRANKED");
  EXPECT_TRUE(players[1].puuid.empty());
}

}  // namespace
