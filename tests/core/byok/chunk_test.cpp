#include "byok/chunk.hpp"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using byok::tts::split_text_chunks;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// n sentences of `chars` code points each: Hangul syllables and a full stop,
// every sentence after the first starting with a blank.
std::vector<std::string> korean_sentences(int n, int chars) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const int letters = i == 0 ? chars - 1 : chars - 2;
    std::string sentence(i == 0 ? "" : " ");
    sentence += repeat("가", letters);
    sentence += '.';
    out.push_back(std::move(sentence));
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += parts[i];
  return out;
}

struct chunk_row {
  const char* name;
  std::string text;
  std::size_t max;
  std::vector<std::string> chunks;
};
void PrintTo(const chunk_row& row, std::ostream* os) { *os << row.name; }

class SpeechChunks : public testing::TestWithParam<chunk_row> {};

TEST_P(SpeechChunks, CutAtSentenceEndsWithinTheLimit) {
  EXPECT_EQ(split_text_chunks(GetParam().text, GetParam().max), GetParam().chunks);
}

const auto ten_of_50 = korean_sentences(10, 50);
const auto four_of_60 = korean_sentences(4, 60);

INSTANTIATE_TEST_SUITE_P(
    Texts, SpeechChunks,
    testing::Values(
        chunk_row{"EmptyTextIsOneEmptyChunk", "", 240, {""}},
        chunk_row{"BlanksOnlyAreOneChunkOfThemselves", " \n\t ", 240, {" \n\t "}},
        chunk_row{"BlanksAfterTheLastMarkAreDropped", "첫 문장. 둘째!  \n", 240, {"첫 문장. 둘째!"}},
        chunk_row{"UnicodeBlanksAfterTheLastMarkAreDropped", "끝.\u00A0\u3000\u2028", 240, {"끝."}},
        chunk_row{"TextAfterTheLastMarkKeepsItsBlanks", "하나. 둘 \n", 240, {"하나. 둘 \n"}},
        // A sentence over the limit stays whole; the blank after its mark
        // opens the next chunk.
        chunk_row{"BlanksBelongToTheNextSentence", "Hello. World.", 5, {"Hello.", " World."}},
        chunk_row{"SentenceLongerThanTheLimitIsNotSplit", repeat("가", 300), 240, {repeat("가", 300)}},
        chunk_row{"TenSentencesOf50Give200And200And100",
                  join(ten_of_50, 0, 10),
                  240,
                  {join(ten_of_50, 0, 4), join(ten_of_50, 4, 8), join(ten_of_50, 8, 10)}},
        chunk_row{"AChunkMayReachTheLimitExactly", join(four_of_60, 0, 4), 240, {join(four_of_60, 0, 4)}},
        // Counted in code points: 10 Hangul characters are 30 bytes.
        chunk_row{"KoreanCountsInCodePoints", "가나다라.마바사아.", 10, {"가나다라.마바사아."}},
        chunk_row{"KoreanOverTheLimitByOneCodePoint", "가나다라.마바사아자.", 10, {"가나다라.", "마바사아자."}},
        chunk_row{"DecimalPointEndsASentence", "AB 3.5 CD.", 5, {"AB 3.", "5 CD."}},
        chunk_row{
            "DecimalPointIsJoinedAgainWhenThereIsRoom", "가격은 3.5 골드입니다.", 240, {"가격은 3.5 골드입니다."}},
        chunk_row{"QuestionAndExclamationMarksEndSentences", "정말? 그래! 좋아.", 4, {"정말?", " 그래!", " 좋아."}},
        chunk_row{
            "IdeographicAndFullWidthMarksDoNot", "첫 문장。 둘째 문장！ 셋째…", 5, {"첫 문장。 둘째 문장！ 셋째…"}},
        chunk_row{"LimitZeroGivesOneSentencePerChunk", "a. b.", 0, {"a.", " b."}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
