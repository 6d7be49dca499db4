// Speech with the user's own key: a 1,500-character Korean briefing through
// TtsClient::synthesize against the hosted speech fake on 127.0.0.1, which
// answers every chunk after 100 ms. Prints the whole text's time divided by
// one chunk's time (the chunks run at once, so the target is at most 1.3),
// and the chunker's cost per briefing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "byok/chunk.hpp"
#include "byok/tts.hpp"
#include "runtime/runtime.hpp"
#include "support/async.hpp"
#include "support/fake_speech.hpp"
#include "support/test_certs.hpp"
#include "text/text.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int runs = 7;

// Briefing-like sentences, repeated up to 1,500 characters.
std::string briefing(std::size_t chars) {
  const char* sentences[] = {
      "우리 팀은 초반 교전에 강한 조합이니 첫 드래곤 싸움을 적극적으로 준비하세요. ",
      "상대 정글러는 최근 열 판 중 일곱 판을 이긴 상승세라 시야 장악이 중요합니다! ",
      "미드 라이너는 숙련도가 높은 챔피언을 골랐으니 로밍 타이밍을 잘 맞춰 주세요. ",
      "바텀 듀오는 라인전에서 불리할 수 있어 3.5분 전후 정글 지원이 필요합니다. ",
      "상대 탑은 최근 연패 중이라 압박하면 무너질 가능성이 큽니다? ",
  };
  std::string out;
  for (std::size_t i = 0; text::code_points(out) < chars; ++i) out += sentences[i % 5];
  // Cut back to the limit, one whole character (its continuation bytes, then its lead byte) at a time.
  while (text::code_points(out) > chars) {
    while ((static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    out.pop_back();
  }
  return out;
}

double median_ms(std::vector<clock_type::duration> v) {
  std::sort(v.begin(), v.end());
  return std::chrono::duration<double, std::milli>(v[v.size() / 2]).count();
}

}  // namespace

int main() {
  test_support::fake_speech fake;
  fake.delay_each(100ms);
  config::endpoints ep;
  ep.speech = fake.base_url();
  auto http = *http::client::create(runtime::executor(), http::trust::anchor(test_support::test_certs().ca_pem));
  const byok::tts::TtsClient client("humelo-test-key", http, ep);

  const std::string text = briefing(1500);
  const auto chunks = byok::tts::split_text_chunks(text, byok::tts::max_chunk_chars);

  auto synthesize = [&](const std::string& t) {
    const auto start = clock_type::now();
    auto r = test_support::run_async(client.synthesize(t, "민지", "기쁨", 1.0f, 0, 1.0f, "humelo"));
    const auto took = clock_type::now() - start;
    if (!r) {
      std::fprintf(stderr, "synthesize failed: %s\n", r.error().text().c_str());
      std::exit(1);
    }
    return took;
  };

  synthesize(text);  // warm up: one connection per chunk, handshaken once
  std::vector<clock_type::duration> whole, single;
  for (int i = 0; i < runs; ++i) {
    whole.push_back(synthesize(text));
    single.push_back(synthesize(chunks.front()));
  }
  const double whole_ms = median_ms(whole);
  const double single_ms = median_ms(single);

  constexpr int chunker_rounds = 20000;
  std::size_t sink = 0;
  const auto c0 = clock_type::now();
  for (int i = 0; i < chunker_rounds; ++i)
    sink += byok::tts::split_text_chunks(text, byok::tts::max_chunk_chars).size();
  const double chunker_us = std::chrono::duration<double, std::micro>(clock_type::now() - c0).count() / chunker_rounds;

  std::printf("briefing: %zu characters, %zu bytes, %zu chunks\n", text::code_points(text), text.size(), chunks.size());
  std::printf("one chunk (median of %d):     %8.1f ms\n", runs, single_ms);
  std::printf("whole text (median of %d):    %8.1f ms\n", runs, whole_ms);
  std::printf("whole / one chunk:            %8.2f   (target <= 1.3)\n", whole_ms / single_ms);
  std::printf("chunker per briefing:         %8.2f us  (%zu)\n", chunker_us, sink / chunker_rounds);
  return whole_ms / single_ms <= 1.3 ? 0 : 1;
}
