/*
 * Builds the prompt text for one briefing mode by filling the placeholders of a template.
 * build_prompt picks the template, loads the champion names, renders both teams through
 * player_line, describes the lane opponent through opponent_summary and substitutes the values in
 * a fixed order. The form figures in those texts come from form_of and statistics, which work on a
 * player's recent matches. Lookups that find nothing give a fallback text or the raw id, not an
 * error, so a gap in the data still yields a prompt.
 */
#include "orchestrator/prompt.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "text/text.hpp"

namespace orchestrator::prompt {

namespace {

constexpr std::string_view no_info = "정보없음";

// 32-bit sums wrap instead of overflowing.
std::int32_t add_wrapping(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined, so the sum is taken unsigned and converted back: 2147483647 + 1
  // gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The search resumes behind the inserted value, so a value that contains its own placeholder is
// not expanded again and the loop ends. `placeholder` must not be empty, since an empty one is
// found at each position.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

// What the recent matches say of a player (index 0 the newest).
struct form {
  std::size_t n = 0;
  std::int32_t wins = 0;
  double win_rate = 0;  // percent
  double kda = 0;
  std::size_t run = 0;  // matches in a row with the newest one's result
  bool newest_won = false;
};

form form_of(const PlayerStats& p) {
  const auto& matches = p.recentMatches;
  form f;
  f.n = matches.size();
  // Without matches all fields stay zero; going on would divide by zero and call front() on an
  // empty vector.
  if (f.n == 0) return f;
  std::int32_t kills = 0, deaths = 0, assists = 0;
  for (const auto& m : matches) {
    f.wins += m.win ? 1 : 0;
    kills = add_wrapping(kills, m.kills);
    deaths = add_wrapping(deaths, m.deaths);
    assists = add_wrapping(assists, m.assists);
  }
  f.win_rate = static_cast<double>(f.wins) / static_cast<double>(f.n) * 100.0;
  // Deaths count as at least 1, which keeps the ratio finite: 12 kills, 8 assists and no deaths
  // give 20.0.
  f.kda = static_cast<double>(add_wrapping(kills, assists)) / static_cast<double>(std::max(deaths, 1));
  // The run is counted from the newest match up to the first different result: win, win, loss
  // gives 2. A non-empty list gives at least 1.
  f.newest_won = matches.front().win;
  while (f.run < f.n && matches[f.run].win == f.newest_won) ++f.run;
  return f;
}

// Averages one value per match, each match weighing the same whatever its length. The list must
// not be empty, or the result is 0.0 / 0.0; player_line keeps to this by asking for statistics
// only from three matches on.
template <class Value>
double mean_of(const std::vector<stats::MatchStats>& matches, Value value) {
  double sum = 0;
  for (const auto& m : matches) sum += value(m);
  return sum / static_cast<double>(matches.size());
}

// "CS/분 7.2 | 평딜 21k | 킬관여 55% | 시야 24 | 펜타킬 1회", the parts whose
// value is above 0; for three or more matches.
std::string statistics(const std::vector<stats::MatchStats>& matches) {
  std::vector<std::string> parts;
  const double cs_per_minute = mean_of(matches, [](const stats::MatchStats& m) {
    // A game under one minute counts as a full minute, so a duration of 0 does not divide by zero.
    // 210 CS in 1800 seconds gives 7.0.
    return static_cast<double>(m.cs) / std::max(static_cast<double>(m.gameDuration) / 60.0, 1.0);
  });
  if (cs_per_minute > 0) parts.push_back("CS/분 " + fixed(cs_per_minute, 1));
  const double damage =
      mean_of(matches, [](const stats::MatchStats& m) { return static_cast<double>(m.damageToChampions); });
  // The test uses the unrounded mean, the text the rounded thousands: 21400 prints as "21k", and
  // 400 passes the test but prints as "0k".
  if (damage > 0) parts.push_back("평딜 " + fixed(damage / 1000.0, 0) + "k");
  const double participation = mean_of(matches, [](const stats::MatchStats& m) { return m.killParticipation; });
  if (participation > 0) parts.push_back("킬관여 " + fixed(participation * 100.0, 0) + "%");
  const double vision = mean_of(matches, [](const stats::MatchStats& m) { return static_cast<double>(m.visionScore); });
  if (vision > 0) parts.push_back("시야 " + fixed(vision, 0));
  std::int32_t pentas = 0;
  for (const auto& m : matches) pentas = add_wrapping(pentas, m.pentaKills);
  if (pentas >= 1) parts.push_back("펜타킬 " + std::to_string(pentas) + "회");
  return text::join(parts, " | ");
}

std::string shown_champion(const PlayerStats& p, const name_map& names) {
  auto it = names.find(p.champion);
  return it == names.end() ? p.champion : it->second;
}

// Gives the first match in list order, or null. The pointer refers into `players`, so it holds
// only while that vector lives unchanged.
const PlayerStats* first_where(const std::vector<PlayerStats>& players, std::string_view team,
                               std::string_view position) {
  for (const auto& p : players)
    if (p.team == team && p.position == position) return &p;
  return nullptr;
}

}  // namespace

std::string fixed(double x, int decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // glibc converts exactly and breaks exact ties to even, which is the rule.
  char buf[400];
  // Ties to even means that 2.5 without decimals gives "2" and 3.5 gives "4".
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

std::string position_label(std::string_view position) {
  if (position == "TOP") return "탑";
  if (position == "JUNGLE") return "정글";
  if (position == "MID") return "미드";
  if (position == "BOTTOM") return "원딜";
  if (position == "UTILITY") return "서포터";
  // An unknown or empty position comes back unchanged, so a blank one leaves a blank label in the
  // text built from it.
  return std::string(position);
}

// A language other than the two named here, an empty setting included, gets the Korean rules. The
// user's own instructions come last in each case.
std::string output_rules(const Settings& s) {
  std::vector<std::string> rules;
  if (s.briefingLanguage == "日本語") {
    rules.emplace_back("必ず日本語のみで回答してください。");
  } else if (s.briefingLanguage == "English") {
    rules.emplace_back("Respond in English only.");
  } else {
    rules.push_back("반드시 " + std::to_string(s.briefingMaxWords) +
                    "단어 이내로 작성해. 어떤 이유로도 이 글자 수를 초과하면 안 된다.");
    rules.emplace_back("챔피언 이름은 절대 영어로 읽지 말고, 리그 오브 레전드 공식 한국어 이름으로 표기해줘.");
    rules.emplace_back("승리 확률, 승률 퍼센트(% 수치)는 절대 언급하지 마. 정성적 표현(유리/불리/팽팽 등)만 사용해.");
  }
  if (!s.customInstructions.empty()) rules.push_back(s.customInstructions);
  return text::join(rules, " ");
}

// build_prompt passes the same limit that output_rules reads, so a template using both
// placeholders does not state two different limits.
std::string style_guide(std::uint32_t max_words) {
  std::string out;
  out += "- 쉬운 말로 써. 유저가 TTS로 듣는 브리핑이니까 어려운 한자어는 피하고, 문장은 짧게 끊어.\n";
  out +=
      "- 게임 전문 용어(오브젝트, 로테이션, 스플릿 등)를 그대로 쓰지 말고 일상어로 풀어써 — 예: \"정글 로테이션\" 대신 "
      "\"정글러가 미드를 자주 도와주면\".\n";
  out +=
      "- 선수·챔피언을 언급하는 문장에는 반드시 이유를 같이 써라(태그, 최근 폼, 챔피언 상성 등 한 구절이면 충분하다). "
      "\"'○○'는 주의해야 할 선수입니다\"처럼 이유 없이 이름만 던지는 문장은 금지 — 분량이 부족하면 이유를 빼지 말고 그 "
      "언급 자체를 통째로 빼라.\n";
  out += "- 반드시 " + std::to_string(max_words) + "단어 이내로 써.";
  return out;
}

// Covers just the champions being played in this game, keyed by the id in the player records. An
// id the catalogue lacks maps to itself.
name_map korean_name_map(const std::vector<PlayerStats>& players, const champion_data::ChampionTable& catalogue) {
  name_map names;
  for (const auto& p : players) {
    auto it = catalogue.find(p.champion);
    names[p.champion] = it == catalogue.end() ? p.champion : it->second;
  }
  return names;
}

// Takes up to two ids in the order the record lists them, leaving out the champion in play: A, B,
// C with B in play gives A and C.
std::vector<std::string> main_champions(const PlayerStats& player, const name_map& names) {
  std::vector<std::string> out;
  for (const auto& id : player.topMasteryChampions) {
    if (out.size() == 2) break;
    if (id == player.champion) continue;
    auto it = names.find(id);
    out.push_back(it == names.end() ? id : it->second);
  }
  return out;
}

// The player is taken by value, so the coroutine's own copy outlasts its wait for the champion
// name.
awaitable<std::string> opponent_summary(PlayerStats player) {
  std::string champion = co_await champion_data::korean_name(player.champion);
  if (player.summonerName.empty()) co_return champion + "(비공개)";
  const form f = form_of(player);
  // Without matches the text still ends in "KDA 0.00", as form_of leaves `kda` at zero. With 12
  // wins in 20 the middle reads "최근20게임 WR60%".
  const std::string shape =
      f.n == 0 ? std::string("전적없음") : "최근" + std::to_string(f.n) + "게임 WR" + fixed(f.win_rate, 0) + "%";
  co_return champion + "(" + stats::tier_label(player) + " " + shape + " KDA " + fixed(f.kda, 2) + ")";
}

std::string lane_champion(std::string_view team, std::string_view position, const std::vector<PlayerStats>& players) {
  const PlayerStats* p = first_where(players, team, position);
  return p ? champion_data::try_korean_name(p->champion) : std::string(no_info);
}

std::string player_line(const PlayerStats& p, const name_map& names, const std::optional<stats::carry_slump>& pick) {
  const std::string champion = shown_champion(p, names);
  const std::string position = position_label(p.position);
  // A hidden player gets this short line and nothing more. Returning here also keeps an empty name
  // from being compared with the names in `pick`.
  if (p.summonerName.empty()) return "  " + position + ": (스트리머 모드, 정보 비공개) 현재챔피언 " + champion;

  const form f = form_of(p);
  std::string line = "  " + position + ": " + stats::tier_label(p) + ", 현재챔피언 " + champion;
  // Integer division cuts the points instead of rounding them: 129900 shows as "129k".
  if (p.masteryLevel >= 1)
    line += "(숙련도 " + std::to_string(p.masteryLevel) + "레벨 " + std::to_string(p.masteryPoints / 1000) + "k)";
  line += ", 최근" + std::to_string(f.n) + "게임 승률 " + fixed(f.win_rate, 0) + "%, KDA " + fixed(f.kda, 2);

  // A single result is no streak. Two losses after a win print as "2연패".
  if (f.run >= 2) line += ", " + std::to_string(f.run) + (f.newest_won ? "연승" : "연패");

  // Players are matched by name. If one name is both best and worst, only the first marker is
  // added.
  if (pick && p.summonerName == pick->best)
    line += " [캐리후보]";
  else if (pick && p.summonerName == pick->worst)
    line += " [슬럼프]";

  const auto& matches = p.recentMatches;
  // Compares raw ids, not translated names, and needs at least three matches, all on the champion
  // now in play. Seven matches with five wins print as "7판 5승2패".
  const bool one_champion =
      f.n >= 3 && !p.champion.empty() &&
      std::all_of(matches.begin(), matches.end(), [&](const stats::MatchStats& m) { return m.champion == p.champion; });
  if (one_champion)
    line += ", [원챔: '" + champion + "' " + std::to_string(f.n) + "판 " + std::to_string(f.wins) + "승" +
            std::to_string(static_cast<std::int64_t>(f.n) - f.wins) + "패]";

  if (const auto mains = main_champions(p, names); !mains.empty()) line += ", 주챔: " + text::join(mains, "/");

  if (f.n >= 3) {
    if (auto parts = statistics(matches); !parts.empty()) line += ", " + parts;
  }

  // Below five matches no warning is given, however poor the figures.
  if (f.n >= 5) {
    std::vector<std::string> warnings;
    // The low win rate alone is not enough: one win in five is 20%, but if that win is the newest
    // match there is no warning.
    if (f.win_rate < 35.0 && !f.newest_won) warnings.emplace_back("저승률주의");
    if (f.kda < 1.0) warnings.emplace_back("KDA위험");
    if (!warnings.empty()) line += " ⚠️" + text::join(warnings, "/");
  }
  return line;
}

// `players` stays in the coroutine's frame, unchanged, for the whole run, so `local` and the
// pointers from first_where remain valid across the waits.
awaitable<std::string> build_prompt(std::string mode, std::vector<PlayerStats> players, Settings s) {
  // An entry in the settings wins even when empty.
  std::string text;
  if (auto own = s.prompts.find(mode); own != s.prompts.end()) {
    text = own->second;
  } else {
    // A mode found neither in the settings nor here leaves `text` empty, and the result is then
    // empty too.
    auto builtin = settings::default_prompts();
    if (auto it = builtin.find(mode); it != builtin.end()) text = std::move(it->second);
  }

  co_await champion_data::load();
  name_map names;
  {
    auto reader = co_await champion_data::read();
    names = korean_name_map(players, reader.value());
  }  // read access ends before the next wait

  const PlayerStats* local = nullptr;
  for (const auto& p : players) {
    if (p.isLocalPlayer) {
      local = &p;
      break;
    }
  }
  // Without a local player the briefing is written from the side of ORDER.
  const std::string ally = local ? local->team : std::string("ORDER");
  const std::string enemy = ally == "ORDER" ? "CHAOS" : "ORDER";

  std::vector<std::string> lines;
  const std::pair<std::string_view, const std::string*> groups[] = {{"우리팀", &ally}, {"상대팀", &enemy}};
  for (const auto& group : groups) {
    lines.push_back("\n[" + std::string(group.first) + "]");
    const stats::player_refs members = stats::my_team_players(players, *group.second);
    // Picked within one team at a time, so each team can have markers of its own.
    const auto pick = stats::best_and_worst(members);
    for (const PlayerStats* p : members) lines.push_back(player_line(*p, names, pick));
  }
  const std::string player_data = text::join(lines, "\n");

  // These stay empty without a local player, and their placeholders are then replaced by nothing.
  std::string my_position, position_text, my_champion;
  if (local) {
    my_position = local->position;
    position_text = position_label(my_position);
    my_champion = co_await champion_data::korean_name(local->champion);
  }

  std::string enemy_laner;
  // A player in either bottom lane role gets both opponents described, each with its own fallback;
  // other positions get the one enemy at the same position.
  if (my_position == "BOTTOM" || my_position == "UTILITY") {
    std::string adc(no_info), support(no_info);
    if (const PlayerStats* p = first_where(players, enemy, "BOTTOM")) adc = co_await opponent_summary(*p);
    if (const PlayerStats* p = first_where(players, enemy, "UTILITY")) support = co_await opponent_summary(*p);
    enemy_laner = "상대 원딜 " + adc + ", 상대 서포터 " + support;
  } else if (const PlayerStats* p = first_where(players, enemy, my_position)) {
    std::string summary = co_await opponent_summary(*p);
    enemy_laner = "상대 " + position_text + " " + summary;
  } else {
    enemy_laner = "상대 " + position_text + " " + std::string(no_info);
  }

  // The order decides what is expanded inside inserted text: "{max_words}" written in the custom
  // instructions is still filled, because its turn comes later, while "{player_data}" there stays
  // as typed.
  const std::pair<std::string_view, std::string> values[] = {
      {"{player_data}", player_data},
      {"{my_position}", position_text},
      {"{my_champion}", my_champion},
      {"{enemy_laner}", enemy_laner},
      {"{ally_adc}", lane_champion(ally, "BOTTOM", players)},
      {"{ally_support}", lane_champion(ally, "UTILITY", players)},
      {"{enemy_adc}", lane_champion(enemy, "BOTTOM", players)},
      {"{enemy_support}", lane_champion(enemy, "UTILITY", players)},
      {"{custom_instructions}", output_rules(s)},
      {"{style_guide}", style_guide(s.briefingMaxWords)},
      {"{max_words}", std::to_string(s.briefingMaxWords)},
  };
  // In this order, each step searching the text the steps before it made.
  for (const auto& [placeholder, value] : values) replace_all(text, placeholder, value);
  co_return text;
}

}  // namespace orchestrator::prompt
