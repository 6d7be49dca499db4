/*
 * Checks how a settings record is written as JSON and read back, and that bad input fails with an
 * exact message. The writer tests compare compact and pretty output with a golden file and with
 * expected fragments. The reader tests run a table of JSON texts through the borrowed and the
 * owned reader and demand the same result from both, with absent fields keeping their defaults.
 * The last tests check the layout and placeholders of the default prompt templates, which the
 * golden comparison also puts into its expected text.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "settings/settings_file.hpp"
#include "text/text.hpp"

namespace {

using settings::ItemAlertRule;
using settings::json;
using settings::Modes;
using settings::Settings;

// Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs. A
// file that can't be opened gives an empty string rather than an error, so the caller has to check
// for that.
std::string read_data(const char* name) {
  std::ifstream in(std::string(VARNOLOL_SETTINGS_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- record and writers ----

TEST(SettingsWriter, DefaultsMatchTheGoldenFileByteForByte) {
  std::string expected = read_data("default_settings.golden.json");
  ASSERT_FALSE(expected.empty());
  // The templates are long; the golden file names them and nlohmann escapes
  // them independently of our writer.
  auto prompts = settings::default_prompts();
  // The golden file holds one token per template, such as @mode1@. dump() brings its own quotes
  // and escapes, so the token stands for the whole JSON value. Each token must be present: if
  // find() returned npos, replace() would throw std::out_of_range.
  for (const char* mode : {"mode1", "mode2", "mode4"}) {
    auto token = std::string("@") + mode + "@";
    expected.replace(expected.find(token), token.size(), json(prompts[mode]).dump());
  }
  EXPECT_EQ(Settings::defaults().serialize_pretty(), expected);
}

TEST(SettingsWriter, CompactAndPrettyHoldTheSameMembers) {
  Settings s;
  s.ttsSpeed = 1.15f;
  s.ttsPitch = -3;
  // This is appended after the two default rules. The negative id and the false flag differ from
  // every default, so the fragment searched for below can only come from this rule.
  s.itemAlertRules.push_back({-2, "회복", "laner", false});
  // A line break, quotes and a slash in one text: the first two must come out escaped, while the
  // slash and the Korean letters must stay as they are.
  s.prompts["mode1"] = "줄\n\"따옴표\" / 끝";
  s.globalUltChampions = {{"157", false}, {"22", true}};
  const auto compact = s.serialize_compact();
  // Floats are written in short form: 1.15f appears as 1.15, not as its widened double
  // 1.149999976..., and a whole number keeps its decimal point, as in 1.0.
  EXPECT_NE(compact.find(R"("ttsSpeed":1.15,"ttsPitch":-3,"ttsVolume":1.0,)"), std::string::npos);
  EXPECT_NE(compact.find(R"({"itemId":-2,"itemName":"회복","scope":"laner","enabled":false})"), std::string::npos);
  EXPECT_NE(compact.find(R"("mode1":"줄\n\"따옴표\" / 끝")"), std::string::npos);
  // The line break inside the prompt is escaped as a backslash and an n, so a raw one here could
  // only come from formatting.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(compact), json::parse(s.serialize_pretty()));
  // rfind with position 0 can only match at the start, so this tests the first member. The closing
  // brace in the next check likewise shows that debugCsWatchScope is the last one.
  EXPECT_EQ(compact.rfind("{\"aiBackendMode\":", 0), 0u);
  EXPECT_NE(compact.find(R"("debugCsWatchScope":"team"})"), std::string::npos);
}

// The input names settingsVersion first and aiBackendMode last. The output must follow the
// record's own order instead, so the reader can't be passing the input order through.
TEST(SettingsWriter, ReadInAnyKeyOrderWritesBackInDeclarationOrder) {
  auto r = Settings::read_value(json::parse(R"({"settingsVersion":7,"debugMode":true,"aiBackendMode":"direct_key"})"));
  ASSERT_TRUE(r) << r.error();
  const auto text = r->serialize_compact();
  EXPECT_LT(text.find("aiBackendMode"), text.find("settingsVersion"));
  EXPECT_LT(text.find("settingsVersion"), text.find("debugMode"));
}

// Changes a text in a map, adds a map key and edits a text inside a list element, so a clone that
// shared any of these three containers would show the change in the source record.
TEST(SettingsRecord, CloneSharesNothing) {
  Settings a;
  Settings b = a.clone();
  b.prompts["mode1"] = "changed";
  b.globalUltChampions["157"] = false;
  b.itemAlertRules[0].itemName = "changed";
  EXPECT_EQ(a.prompts["mode1"], settings::default_prompts()["mode1"]);
  EXPECT_TRUE(a.globalUltChampions.empty());
  EXPECT_EQ(a.itemAlertRules[0].itemName, "존야의 모래시계");
  EXPECT_EQ(a, Settings::defaults());
}

// Unlike the text writer, to_value widens a float to double without rounding to short digits, so
// 1.15f is held as 1.149999976... and not as 1.15. JSON has no infinity, so such a float becomes
// null.
TEST(SettingsRecord, ToValueKeepsExactFloatsAndAllKeys) {
  Settings s;
  s.ttsSpeed = 1.15f;
  s.ttsVolume = INFINITY;
  auto v = s.to_value();
  EXPECT_EQ(v.size(), 35u);
  EXPECT_EQ(v["ttsSpeed"].get<double>(), double{1.15f});
  EXPECT_TRUE(v["ttsVolume"].is_null());
  EXPECT_TRUE(v["globalUltChampions"].is_object());
  EXPECT_TRUE(v["itemAlertRules"].is_array());
}

// A single rule's defaults equal the first entry of the default list. They also fill the gaps in
// any rule that is read, whatever its position, so a second rule with missing fields doesn't get
// the values of 2420.
TEST(SettingsRecord, RuleDefaultsDifferBetweenTheListAndOneRule) {
  EXPECT_EQ(ItemAlertRule::defaults(), (ItemAlertRule{3157, "존야의 모래시계", "laner", true}));
  ASSERT_EQ(Settings::defaults().itemAlertRules.size(), 2u);
  EXPECT_EQ(Settings::defaults().itemAlertRules[1], (ItemAlertRule{2420, "팔목 보호대", "team", true}));
}

// ---- reader ----

struct read_case {
  const char* name;
  const char* input;
  const char* error;                           // empty: the read succeeds
  // Passing nullptr in the table gives an empty function, which the test checks for before
  // calling.
  std::function<void(const Settings&)> check;  // for a successful read
};

// googletest looks this function up by name to print a parameter. Without it, a failure would show
// the raw bytes of the struct.
void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class SettingsRead : public testing::TestWithParam<read_case> {};

TEST_P(SettingsRead, BorrowedAndOwnedFormsAgree) {
  const auto& c = GetParam();
  const json input = json::parse(c.input);
  auto borrowed = Settings::read_value(input);
  // The owned reader gets its own copy, so nothing it moves out can affect the input or the
  // borrowed result. Parentheses matter here: braces could wrap the value in a one-element array.
  auto owned = Settings::read_value_owned(json(input));
  if (std::string(c.error).empty()) {
    ASSERT_TRUE(borrowed) << borrowed.error();
    ASSERT_TRUE(owned) << owned.error();
    EXPECT_EQ(*borrowed, *owned);
    if (c.check) c.check(*borrowed);
  } else {
    ASSERT_FALSE(borrowed);
    EXPECT_EQ(borrowed.error(), c.error);
    ASSERT_FALSE(owned);
    EXPECT_EQ(owned.error(), c.error);
  }
}

// For inputs that must change nothing, such as an empty object or one holding only unknown keys.
auto is_default = [](const Settings& s) { EXPECT_EQ(s, Settings::defaults()); };

// Builds JSON text, so array_of(2) gives ["x","x"].
std::string array_of(int n) {
  std::string text = "[";
  for (int i = 0; i < n; ++i) text += i ? ",\"x\"" : "\"x\"";
  return text + "]";
}
// A named object because read_case keeps only the c_str() pointer, which would dangle with a
// temporary. 36 is one more than the record's 35 fields. The first two fields accept "x" as text
// but the third is modes, so the type error there is reported before the length is ever checked.
const std::string array36 = array_of(36);

// Each row is one rule of the reader. Integers are range-checked and never taken from floats or
// text, so 5.0 fails for a u32 field. Objects skip unknown keys, matching case exactly, and arrays
// fill fields by position. The two spellings itemId and item_id are different JSON keys for one
// field, so giving both is a duplicate error, whereas a literally repeated key is already reduced
// to its last value by the JSON parser before the reader sees it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    testing::Values(
        read_case{"empty_object", "{}", "", is_default}, read_case{"empty_array", "[]", "", is_default},
        read_case{"first_three_by_position", R"(["direct_key","https://b.example",[false,true]])", "",
                  [](const Settings& s) {
                    Settings expected;
                    expected.aiBackendMode = "direct_key";
                    expected.backendBaseUrl = "https://b.example";
                    // The input array has two elements, so the third flag keeps its default,
                    // false.
                    expected.modes = {false, true, false};
                    EXPECT_EQ(s, expected);
                  }},
        read_case{"array_element_error_before_length", array36.c_str(),
                  "invalid type: string \"x\", expected struct Modes", nullptr},
        read_case{"case_differs_is_skipped", R"({"GameCount":10,"other":null,"deep":{"a":[1]}})", "", is_default},
        read_case{"u32_max", R"({"gameCount":4294967295})", "",
                  [](const Settings& s) { EXPECT_EQ(s.gameCount, 4294967295u); }},
        read_case{"u32_over", R"({"gameCount":4294967296})", "invalid value: integer `4294967296`, expected u32",
                  nullptr},
        read_case{"u32_negative", R"({"gameCount":-1})", "invalid value: integer `-1`, expected u32", nullptr},
        read_case{"u32_float", R"({"gameCount":5.0})", "invalid type: floating point `5.0`, expected u32", nullptr},
        read_case{"u32_string", R"({"gameCount":"5"})", "invalid type: string \"5\", expected u32", nullptr},
        read_case{"u32_null", R"({"gameCount":null})", "invalid type: null, expected u32", nullptr},
        read_case{"i32_min", R"({"ttsPitch":-2147483648})", "",
                  [](const Settings& s) { EXPECT_EQ(s.ttsPitch, INT32_MIN); }},
        read_case{"i32_max", R"({"ttsPitch":2147483647})", "",
                  [](const Settings& s) { EXPECT_EQ(s.ttsPitch, INT32_MAX); }},
        read_case{"i32_over", R"({"ttsPitch":2147483648})", "invalid value: integer `2147483648`, expected i32",
                  nullptr},
        read_case{"f32_integers", R"({"ttsSpeed":1,"ttsVolume":-3})", "",
                  [](const Settings& s) {
                    // Float fields accept JSON integers, and the reader applies no range of its
                    // own: a volume of -3 is read as given.
                    EXPECT_EQ(s.ttsSpeed, 1.0f);
                    EXPECT_EQ(s.ttsVolume, -3.0f);
                  }},
        read_case{"f32_nearest", R"({"ttsSpeed":1.15})", "", [](const Settings& s) { EXPECT_EQ(s.ttsSpeed, 1.15f); }},
        read_case{"f32_infinity", R"({"ttsSpeed":1e39})", "",
                  [](const Settings& s) { EXPECT_TRUE(std::isinf(s.ttsSpeed) && s.ttsSpeed > 0); }},
        read_case{"text_null", R"({"region":null})", "invalid type: null, expected a string", nullptr},
        read_case{"text_number", R"({"region":1})", "invalid type: integer `1`, expected a string", nullptr},
        read_case{"text_bool", R"({"region":false})", "invalid type: boolean `false`, expected a string", nullptr},
        read_case{"bool_one", R"({"debugMode":1})", "invalid type: integer `1`, expected a boolean", nullptr},
        read_case{"bool_text", R"({"debugMode":"true"})", "invalid type: string \"true\", expected a boolean", nullptr},
        read_case{"modes_one_key", R"({"modes":{"mode2":true}})", "",
                  [](const Settings& s) {
                    // The defaults are true, false, false. Only mode2 was named, so mode1 stays
                    // true.
                    EXPECT_EQ(s.modes, (Modes{true, true, false}));
                  }},
        read_case{"modes_array_of_one", R"({"modes":[false]})", "",
                  [](const Settings& s) {
                    EXPECT_EQ(s.modes, (Modes{false, false, false}));
                  }},
        read_case{"modes_array_of_four", R"({"modes":[true,true,true,true]})",
                  "invalid length 4, expected fewer elements in array", nullptr},
        read_case{"modes_unknown_key", R"({"modes":{"mode3":true}})", "",
                  [](const Settings& s) {
                    EXPECT_EQ(s.modes, (Modes{true, false, false}));
                  }},
        read_case{"modes_string", R"({"modes":"all"})", "invalid type: string \"all\", expected struct Modes", nullptr},
        read_case{"rules_empty", R"({"itemAlertRules":[]})", "",
                  [](const Settings& s) { EXPECT_TRUE(s.itemAlertRules.empty()); }},
        read_case{"rule_item_id_alone", R"({"itemAlertRules":[{"item_id":3040}]})", "",
                  [](const Settings& s) {
                    // The list that was read replaces the two default rules rather than adding to
                    // them. ASSERT stops the check before an index past the end.
                    ASSERT_EQ(s.itemAlertRules.size(), 1u);
                    // Only the id was given, so the name is still the default one and doesn't
                    // follow the new id.
                    EXPECT_EQ(s.itemAlertRules[0], (ItemAlertRule{3040, "존야의 모래시계", "laner", true}));
                  }},
        read_case{"rule_array", R"({"itemAlertRules":[[3040,"이름"],{"itemId":-1,"item_name":"코어"}]})", "",
                  [](const Settings& s) {
                    ASSERT_EQ(s.itemAlertRules.size(), 2u);
                    EXPECT_EQ(s.itemAlertRules[0], (ItemAlertRule{3040, "이름", "laner", true}));
                    // One object may mix the two spelling styles, here itemId with item_name, and
                    // negative ids are valid.
                    EXPECT_EQ(s.itemAlertRules[1], (ItemAlertRule{-1, "코어", "laner", true}));
                  }},
        read_case{"rule_both_ids", R"({"itemAlertRules":[{"itemId":1,"item_id":2}]})", "duplicate field `itemId`",
                  nullptr},
        read_case{"rule_both_names", R"({"itemAlertRules":[{"item_name":"a","itemName":"b"}]})",
                  "duplicate field `itemName`", nullptr},
        read_case{"rule_id_string", R"({"itemAlertRules":[{"itemId":"3040"}]})",
                  "invalid type: string \"3040\", expected i64", nullptr},
        read_case{"rule_id_float", R"({"itemAlertRules":[{"itemId":3040.0}]})",
                  "invalid type: floating point `3040.0`, expected i64", nullptr},
        read_case{"rule_string", R"({"itemAlertRules":["x"]})",
                  "invalid type: string \"x\", expected struct ItemAlertRule", nullptr},
        read_case{"rules_object", R"({"itemAlertRules":{}})", "invalid type: map, expected a sequence", nullptr},
        read_case{"one_bad_rule", R"({"itemAlertRules":[{"itemId":1},{"enabled":0},{"itemId":2}]})",
                  "invalid type: integer `0`, expected a boolean", nullptr},
        read_case{"prompts_empty_and_extra", R"({"prompts":{"mode1":"","note":"x"}})", "",
                  [](const Settings& s) {
                    // A prompts object replaces the whole default map: mode2 and mode4 are not
                    // filled in, an empty text stays empty, and a key that is no mode is kept.
                    // This differs from modes, where missing flags fall back to defaults.
                    EXPECT_EQ(s.prompts.size(), 2u);
                    EXPECT_EQ(s.prompts.at("mode1"), "");
                    EXPECT_EQ(s.prompts.at("note"), "x");
                  }},
        read_case{"prompts_number", R"({"prompts":{"mode1":1}})", "invalid type: integer `1`, expected a string",
                  nullptr},
        read_case{"prompts_array", R"({"prompts":[]})", "invalid type: sequence, expected a map", nullptr},
        read_case{"ult_false", R"({"globalUltChampions":{"157":false}})", "",
                  [](const Settings& s) { EXPECT_FALSE(s.globalUltChampions.at("157")); }},
        read_case{"ult_zero", R"({"globalUltChampions":{"157":0}})", "invalid type: integer `0`, expected a boolean",
                  nullptr},
        read_case{"ult_null", R"({"globalUltChampions":{"157":null}})", "invalid type: null, expected a boolean",
                  nullptr},
        read_case{"repeated_key_last_wins", R"({"gameCount":3,"gameCount":4})", "",
                  [](const Settings& s) { EXPECT_EQ(s.gameCount, 4u); }},
        read_case{"whole_string", R"("x")", "invalid type: string \"x\", expected struct Settings", nullptr},
        read_case{"whole_number", "5", "invalid type: integer `5`, expected struct Settings", nullptr},
        read_case{"whole_bool", "true", "invalid type: boolean `true`, expected struct Settings", nullptr},
        read_case{"whole_null", "null", "invalid type: null, expected struct Settings", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsRead, ArrayLongerThanTheRecordFailsWithItsLength) {
  json a = Settings::defaults().to_value();
  json arr = json::array();
  // Positional reading depends on field order, so the array is built from the schema and not by
  // walking the JSON object, whose keys may be sorted differently.
  for (const auto& f : Settings::json_schema().fields) arr.push_back(a[std::string(f.key)]);
  auto full = Settings::visit_seq_borrowed(arr);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, Settings::defaults());
  // Every one of the first 35 elements is valid, so this extra one is what fails, and the error
  // gives the full length of 36.
  arr.push_back(1);
  auto r = Settings::visit_seq_owned(std::move(arr));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid length 36, expected fewer elements in array");
}

// The index follows the declaration order, not the name, so mode4 is 3. An alternative spelling
// such as item_name shares the index of its field, while a key that differs only in case has none.
TEST(SettingsRead, FieldIndexIsOneBasedAndExact) {
  EXPECT_EQ(Settings::field_index("aiBackendMode"), 1u);
  EXPECT_EQ(Settings::field_index("debugCsWatchScope"), 35u);
  EXPECT_FALSE(Settings::field_index("gamecount"));
  EXPECT_EQ(ItemAlertRule::field_index("item_name"), 2u);
  EXPECT_EQ(Modes::field_index("mode4"), 3u);
}

// ---- default prompts ----

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DefaultPrompts, HoldTheThreeModesWithTheirPlaceholders) {
  auto prompts = settings::default_prompts();
  ASSERT_EQ(prompts.size(), 3u);
  for (const char* mode : {"mode1", "mode2", "mode4"}) {
    SCOPED_TRACE(mode);
    const auto& t = prompts.at(mode);
    EXPECT_EQ(t.rfind("너는 ", 0), 0u);
    EXPECT_FALSE(text::is_blank(t));
    EXPECT_NE(t.back(), '\n');
    // The first character that isn't whitespace must be at position 0, so the template has no
    // leading space or line break. With the check above, it has no trailing line break either.
    EXPECT_EQ(t.find_first_not_of(" \t\n"), 0u);
    EXPECT_EQ(t.find("\n\n\n"), std::string::npos);
    EXPECT_EQ(t.find('\r'), std::string::npos);
    // These three stand for whole blocks of text, so each must be a paragraph of its own with a
    // blank line on both sides. That also rules them out as the very start or end of a template.
    for (const char* alone : {"{player_data}", "{custom_instructions}", "{style_guide}"}) {
      EXPECT_EQ(count(t, alone), 1u) << alone;
      EXPECT_NE(t.find(std::string("\n\n") + alone + "\n\n"), std::string::npos) << alone;
    }
    EXPECT_EQ(count(t, "{max_words}"), 0u);
    // Only mode2 may mention the lane opponent by this placeholder; in the other two it must not
    // appear at all.
    EXPECT_EQ(count(t, "{enemy_laner}"), std::string(mode) == "mode2" ? 1u : 0u);
    // The example answer is in polite speech.
    EXPECT_TRUE(t.ends_with("습니다.") || t.ends_with("세요."));
  }
  EXPECT_EQ(count(prompts["mode2"], "{my_champion}"), 2u);
  EXPECT_EQ(count(prompts["mode1"], "{my_champion}"), 1u);
  for (const char* p : {"{ally_adc}", "{ally_support}", "{enemy_adc}", "{enemy_support}"})
    EXPECT_EQ(count(prompts["mode4"], p), 1u) << p;
  EXPECT_NE(prompts["mode2"].find("맞라이너: '{enemy_laner}'"), std::string::npos);
  // Since mode1 holds {my_champion} exactly once, this sentence is the only place where it occurs.
  EXPECT_NE(prompts["mode1"].find("나의 포지션은 '{my_position}', 챔피언은 '{my_champion}'야."), std::string::npos);
}

TEST(DefaultPrompts, EveryCallGivesAFreshMap) {
  auto a = settings::default_prompts();
  a["mode1"].clear();
  EXPECT_FALSE(settings::default_prompts()["mode1"].empty());
}

}  // namespace
