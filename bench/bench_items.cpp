// Item search over a catalogue of about 650 items (loaded once from the Data
// Dragon fake on 127.0.0.1), 1,000 mixed queries. Prints microseconds per
// query, overall and per kind of query.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "item_data/search.hpp"
#include "runtime/asio.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using nlohmann::json;

constexpr int item_count = 650;
constexpr int query_count = 1000;

const std::vector<std::string> words = {"검",   "방패", "지팡이", "갑옷", "망토", "군화",     "수정", "반지",
                                        "왕관", "도끼", "활",     "창",   "낫",   "모래시계", "고서", "부적",
                                        "심장", "가면", "보석",   "대검", "장갑", "투구",     "날개", "족쇄"};
const std::vector<std::string> adjectives = {"무한의", "몰락한",   "피에 굶주린", "얼어붙은", "신성한", "타오르는",
                                             "고대의", "서슬퍼런", "마법사의",    "수호자의", "폭풍의", "그림자"};
const std::vector<std::string> latin = {"B. F.", "Rabadon", "Doran", "Zeke", "Liandry", "Luden", "Nashor", "Rylai"};

// Items get the ids 1000 to 1649. Names, prices and links follow from the state of rng and the
// index alone, so the same seed builds the same catalogue.
std::string catalogue_json(std::mt19937& rng) {
  json data = json::object();
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  for (int i = 0; i < item_count; ++i) {
    // Every seventh item gets a Latin name, the others one of 12 x 24 = 288 Korean pairs. With 650
    // items, names repeat; the index added to every fifth one sets some apart.
    std::string name = i % 7 == 0 ? pick(latin) : pick(adjectives);
    name.append(i % 7 == 0 ? "의 " : " ").append(pick(words));
    if (i % 5 == 0) name.append(" ").append(std::to_string(i));
    // Prices run from 300 to 3699.
    const int gold = 300 + static_cast<int>(rng() % 3400);
    json entry = {{"name", name},
                  {"gold", {{"total", gold}, {"purchasable", true}}},
                  {"maps", {{"11", true}}},
                  {"tags", i % 9 == 0 ? json{"Damage", "LifeSteal"} : json{"Damage"}}};
    // The modulo keeps component ids inside the catalogue: item 1649 is built from 1000 and 1006.
    // Links are not mirrored, so a component's "into" need not name the item, and prices from 1201
    // to 1499 can have both fields.
    if (gold > 1200)
      entry["from"] = {std::to_string(1000 + (i + 1) % item_count), std::to_string(1000 + (i + 7) % item_count)};
    if (gold < 1500 && i % 3 == 0) entry["into"] = {std::to_string(1000 + (i + 3) % item_count)};
    data[std::to_string(1000 + i)] = entry;
  }
  return json{{"type", "item"}, {"data", data}}.dump();
}

struct query_kind {
  const char* name;
  std::vector<std::string> queries;
  double total_us = 0;
  int runs = 0;
};

}  // namespace

int main() {
  // One generator feeds the catalogue, the plan and the choice of queries in turn, so an extra
  // draw in one changes all that follow.
  std::mt19937 rng(20240611);
  test_support::io_thread io;
  test_support::ddragon_fake fake;
  fake.serve_items(test_support::reply::json(catalogue_json(rng)));
  auto cat = item_data::catalogue::create(fake.endpoints(), test_support::ddragon_fake::client(io.executor()));
  test_support::run_async(cat->load());

  std::vector<query_kind> kinds = {
      {"empty or blank", {"", "  ", "\u3000"}},
      {"one syllable", {"검", "낫", "활", "창"}},
      {"Korean words", {"모래시계", "무한의 대검", "피에 굶주린", "수호자의 방패"}},
      {"Latin any case", {"RABADON", "b. f.", "dOrAn", "nashor"}},
      {"group names", {"아이템", "코어", "흡혈"}},
      {"no match", {"없는 이름", "zzz", "존야의 모래시계 x"}},
  };

  // The plan points into kinds, which must not grow or move from here on. Kinds are drawn evenly,
  // so a kind with few queries repeats each of them more often.
  std::vector<query_kind*> plan;
  for (int i = 0; i < query_count; ++i) plan.push_back(&kinds[rng() % kinds.size()]);

  auto run = [&]() -> runtime::awaitable<std::size_t> {
    std::size_t answered = 0;
    for (query_kind* k : plan) {
      // Drawn before the clock starts, so the choice is left out of the kind's time.
      const std::string& q = k->queries[rng() % k->queries.size()];
      const auto t0 = clock_type::now();
      auto list = co_await item_data::search(cat, q);
      k->total_us += std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
      ++k->runs;
      answered += list.size();
    }
    co_return answered;
  };
  // This second load has to be met without another item request, or the exit status below is 1.
  test_support::run_async(cat->load());
  const auto t0 = clock_type::now();
  const std::size_t answered = test_support::run_async(run());
  // Spans the whole coroutine, including the draws and clock reads, so the "all" figure comes out
  // a little above the mean of the per-kind times.
  const double total_us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();

  auto reader_size = [&]() -> runtime::awaitable<std::size_t> { co_return (co_await cat->read()).value().items.size(); };
  std::printf("catalogue: %zu items; %d queries, %zu entries answered\n", test_support::run_async(reader_size()),
              query_count, answered);
  std::printf("%-16s %8.1f us/query\n", "all", total_us / query_count);
  // A kind the plan never drew is skipped, which also avoids dividing by zero runs.
  for (const auto& k : kinds)
    if (k.runs) std::printf("%-16s %8.1f us/query  (%d queries)\n", k.name, k.total_us / k.runs, k.runs);
  return fake.item_requests() == 1 ? 0 : 1;
}
