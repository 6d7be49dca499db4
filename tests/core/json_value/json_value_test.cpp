/*
 * Checks a JSON layer in which each record type describes its fields in a static schema that
 * drives both writing and reading. Two sample records cover the supported field kinds. The writer
 * tests fix number texts, escaping, layout and key order. The reading tests run the same input
 * through a borrowed value, an owned value and raw text, which must agree on the record or the
 * exact error; they part only where a repeated field is visible in the text alone. The last tests
 * cover the nesting limit and key lookup.
 */
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "json_value/json_value.hpp"

namespace {

using json_value::json;

// The defaults are deliberately not zero or empty: a field missing from the input must still read
// 7 or seven, which a value-initialised record would not show.
struct Inner {
  std::int64_t id = 7;
  std::string name = "seven";
  static const json_value::schema<Inner>& json_schema();
};

struct Sample {
  std::string text = "t";
  bool flag = true;
  std::uint32_t count = 5;
  std::int32_t pitch = 0;
  std::int64_t big = 0;
  float speed = 1.0f;
  double share = 0.0;
  Inner inner;
  std::vector<Inner> items;
  std::vector<std::string> names;
  std::unordered_map<std::string, std::string> texts;
  std::unordered_map<std::string, bool> switches;
  static const json_value::schema<Sample>& json_schema();
};

const json_value::schema<Inner>& Inner::json_schema() {
  // The first key is the one written; the second is accepted on reading only. Both fill the same
  // field, so an object with id and inner_id fails as a duplicate of id.
  static constexpr json_value::field<Inner> fields[] = {
      json_value::member<&Inner::id>("id", "inner_id"),
      json_value::member<&Inner::name>("name"),
  };
  // Static, so the returned reference outlives the call. The name given here appears in errors
  // such as "expected struct Inner".
  static constexpr json_value::schema<Inner> s{"Inner", fields};
  return s;
}

const json_value::schema<Sample>& Sample::json_schema() {
  // The order of this table fixes the order of written keys and the position of each value when a
  // record is read from an array: text is 0, count is 2, switches is 11. Adding a field changes
  // the longest accepted array, so the array_length row below would need another element.
  static constexpr json_value::field<Sample> fields[] = {
      json_value::member<&Sample::text>("text"),   json_value::member<&Sample::flag>("flag"),
      json_value::member<&Sample::count>("count"), json_value::member<&Sample::pitch>("pitch"),
      json_value::member<&Sample::big>("big"),     json_value::member<&Sample::speed>("speed"),
      json_value::member<&Sample::share>("share"), json_value::member<&Sample::inner>("inner"),
      json_value::member<&Sample::items>("items"), json_value::member<&Sample::names>("names"),
      json_value::member<&Sample::texts>("texts"), json_value::member<&Sample::switches>("switches"),
  };
  static constexpr json_value::schema<Sample> s{"Sample", fields};
  return s;
}

// ---- number texts ----

struct float_case {
  const char* name;
  double value;
  // Picks the float formatter. The value is narrowed first, so 1.15 is then shortened as a float
  // and not as a double.
  bool single;
  const char* text;
};

void PrintTo(const float_case& c, std::ostream* os) { *os << c.name; }

class NumberText : public testing::TestWithParam<float_case> {};

TEST_P(NumberText, IsShortestWithFractionPart) {
  const auto& c = GetParam();
  auto text = c.single ? json_value::format_f32(static_cast<float>(c.value)) : json_value::format_f64(c.value);
  EXPECT_EQ(text, c.text);
}

// The shortest text that reads back to the same number depends on the width: the float 1.15 gives
// 1.15, but the same float widened to double gives 1.149999976158142. Whole numbers keep .0 until
// the exponent form takes over, between 1e15 and 1e16 for doubles. Infinity and NaN have no JSON
// form and become null, while negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Formats, NumberText,
    testing::Values(float_case{"f32_one", 1.0, true, "1.0"}, float_case{"f32_1_15", 1.15, true, "1.15"},
                    float_case{"f32_0_7", 0.7, true, "0.7"}, float_case{"f32_minus_3", -3.0, true, "-3.0"},
                    float_case{"f32_inf", INFINITY, true, "null"}, float_case{"f32_nan", NAN, true, "null"},
                    float_case{"f32_zero", 0.0, true, "0.0"}, float_case{"f32_neg_zero", -0.0, true, "-0.0"},
                    float_case{"f32_large", 3.0e38, true, "3e38"}, float_case{"f64_5", 5.0, false, "5.0"},
                    float_case{"f64_tenth_sum", 0.1 + 0.2, false, "0.30000000000000004"},
                    float_case{"f64_1e39", 1e39, false, "1e39"},
                    float_case{"f64_1e15", 1e15, false, "1000000000000000.0"},
                    float_case{"f64_1e16", 1e16, false, "1e16"}, float_case{"f64_small", 0.0001, false, "0.0001"},
                    float_case{"f64_tiny", 1.5e-7, false, "1.5e-7"},
                    float_case{"f64_f32_exact", double{1.15f}, false, "1.149999976158142"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- writer ----

TEST(Writer, EscapesOnlyWhatJsonRequires) {
  json_value::writer w;
  // A C++ hex escape swallows every hex digit after it, so the slash behind \x1f also ends that
  // escape. The slash, the Hangul text and 0x7f must pass through unescaped.
  w.string("a\"b\\c\n\t\r\b\f\x01\x1f/ 핑크캣 \x7f");
  EXPECT_EQ(w.text(), "\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f/ 핑크캣 \x7f\"");
}

// Each level indents by two spaces, and no line break follows the last brace.
TEST(Writer, PrettyLayoutNestsAndKeepsEmptyContainersInline) {
  json_value::writer w(json_value::layout::pretty);
  w.begin_object();
  w.key("a").integer(-1);
  w.key("empty").begin_object().end_object();
  w.key("list").begin_array();
  w.begin_object().key("x").boolean(true).end_object();
  w.begin_array().end_array();
  w.end_array();
  w.key("z").null();
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"a\": -1,\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"x\": true\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"z\": null\n"
            "}");
}

TEST(Writer, RecordsComeOutInDeclarationOrderAndValuesSorted) {
  Sample s;
  s.speed = 1.15f;
  s.pitch = -3;
  s.items = {Inner{-2, "x"}};
  // Given with b first: an unordered_map has no stable order, so the writer sorts map keys to make
  // the output repeatable.
  s.texts = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(json_value::write_compact(s),
            R"({"text":"t","flag":true,"count":5,"pitch":-3,"big":0,"speed":1.15,"share":0.0,)"
            R"("inner":{"id":7,"name":"seven"},"items":[{"id":-2,"name":"x"}],"names":[],)"
            R"("texts":{"a":"1","b":"2"},"switches":{}})");
  json v = json_value::to_value(s);
  EXPECT_EQ(v.begin().key(), "big");  // nlohmann keeps keys sorted
  // The value form stores doubles, so the float arrives widened; its shortest text is no longer
  // 1.15.
  EXPECT_EQ(v["speed"].get<double>(), double{1.15f});
  // Thirty characters end right after the flag member, which is enough to show the sorted order.
  EXPECT_EQ(json_value::write_compact(v).substr(0, 30), R"({"big":0,"count":5,"flag":true)");
}

// nlohmann stores -4, 4u and 1.0 as three different number kinds; only the floating one gets a
// fraction part.
TEST(Writer, JsonValuesUseTheSameNumberRules) {
  json v = {{"kp", 1.0}, {"nan", std::nan("")}, {"n", -4}, {"u", 4u}, {"s", "ü"}};
  v["nan"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(json_value::write_compact(v), R"({"kp":1.0,"n":-4,"nan":null,"s":"ü","u":4})");
}

// ---- reading ----

struct read_case {
  const char* name;
  const char* input;  // JSON text of the whole Sample
  const char* error;  // empty: reads fine
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class ReadSample : public testing::TestWithParam<read_case> {};

TEST_P(ReadSample, GivesTheWholeRecordOrTheExactError) {
  const auto& c = GetParam();
  auto value = json::parse(c.input);
  auto borrowed = json_value::read<Sample>(value);
  // Reads from a temporary copy, so value itself is not consumed.
  auto owned = json_value::read_owned<Sample>(json(value));
  auto text = json_value::read_text<Sample>(c.input);
  if (std::string(c.error).empty()) {
    ASSERT_TRUE(borrowed) << borrowed.error();
    ASSERT_TRUE(owned) << owned.error();
    ASSERT_TRUE(text) << text.error();
    // Sample has no equality operator, so records are compared by their written text. This shows
    // that the three routes agree; single field values are checked in the Read tests.
    EXPECT_EQ(json_value::write_compact(*borrowed), json_value::write_compact(*owned));
    EXPECT_EQ(json_value::write_compact(*borrowed), json_value::write_compact(*text));
  } else {
    ASSERT_FALSE(borrowed);
    EXPECT_EQ(borrowed.error(), c.error);
    ASSERT_FALSE(owned);
    EXPECT_EQ(owned.error(), c.error);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), c.error);
  }
}

// A number of the right kind but out of range is an "invalid value"; another kind is an "invalid
// type", so 5.0 is refused for a u32 and 5e0 is reported as 5.0. Floats accept integers. Keys
// match by case, so Count is unknown and skipped, even with null. Array elements are read before
// the length is judged: [1,"a",true] fails on length 3 because Inner has two fields, but
// ["1","a",true] fails on its first element.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadSample,
    testing::Values(
        read_case{"empty_object", "{}", ""}, read_case{"empty_array", "[]", ""},
        read_case{"unknown_keys_skipped", R"({"Count":null,"other":{"x":[1]}})", ""},
        read_case{"u32_max", R"({"count":4294967295})", ""},
        read_case{"u32_over", R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        read_case{"u32_negative", R"({"count":-1})", "invalid value: integer `-1`, expected u32"},
        read_case{"u32_float", R"({"count":5.0})", "invalid type: floating point `5.0`, expected u32"},
        read_case{"u32_exponent", R"({"count":5e0})", "invalid type: floating point `5.0`, expected u32"},
        read_case{"u32_string", R"({"count":"5"})", "invalid type: string \"5\", expected u32"},
        read_case{"u32_null", R"({"count":null})", "invalid type: null, expected u32"},
        read_case{"i32_min", R"({"pitch":-2147483648})", ""}, read_case{"i32_max", R"({"pitch":2147483647})", ""},
        read_case{"i32_over", R"({"pitch":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        read_case{"i32_under", R"({"pitch":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        read_case{"i64_min", R"({"big":-9223372036854775808})", ""},
        read_case{"i64_over", R"({"big":9223372036854775808})",
                  "invalid value: integer `9223372036854775808`, expected i64"},
        read_case{"i64_huge_literal", R"({"big":1e39})", "invalid type: floating point `1e39`, expected i64"},
        read_case{"f32_integer", R"({"speed":1})", ""}, read_case{"f32_beyond_range", R"({"speed":1e39})", ""},
        read_case{"f32_string", R"({"speed":"1"})", "invalid type: string \"1\", expected f32"},
        read_case{"f64_bool", R"({"share":true})", "invalid type: boolean `true`, expected f64"},
        read_case{"bool_zero", R"({"flag":0})", "invalid type: integer `0`, expected a boolean"},
        read_case{"bool_text", R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean"},
        read_case{"text_number", R"({"text":1})", "invalid type: integer `1`, expected a string"},
        read_case{"text_escaped_in_error", R"({"count":"a\"b\n"})", R"(invalid type: string "a\"b\n", expected u32)"},
        read_case{"nested_string", R"({"inner":"x"})", "invalid type: string \"x\", expected struct Inner"},
        read_case{"nested_alt_key", R"({"inner":{"inner_id":3}})", ""},
        read_case{"nested_both_keys", R"({"inner":{"id":1,"inner_id":3}})", "duplicate field `id`"},
        read_case{"nested_array_too_long", R"({"inner":[1,"a",true]})",
                  "invalid length 3, expected fewer elements in array"},
        read_case{"nested_error_before_length", R"({"inner":["1","a",true]})",
                  "invalid type: string \"1\", expected i64"},
        read_case{"list_object", R"({"items":{}})", "invalid type: map, expected a sequence"},
        read_case{"list_bad_element", R"({"items":[{"id":1},{"id":1.5}]})",
                  "invalid type: floating point `1.5`, expected i64"},
        read_case{"names_number", R"({"names":["a",2]})", "invalid type: integer `2`, expected a string"},
        read_case{"map_array", R"({"texts":[]})", "invalid type: sequence, expected a map"},
        read_case{"map_value_number", R"({"texts":{"a":1}})", "invalid type: integer `1`, expected a string"},
        read_case{"bool_map_null", R"({"switches":{"a":null}})", "invalid type: null, expected a boolean"},
        read_case{"array_too_long", R"([1,2,3,4,5,6,7,8,9,10,11,12,13])",
                  "invalid type: integer `1`, expected a string"},
        read_case{"array_length", R"(["t",true,5,0,0,1.0,0.0,{},[],[],{},{},null])",
                  "invalid length 13, expected fewer elements in array"},
        read_case{"whole_string", R"("x")", "invalid type: string \"x\", expected struct Sample"},
        read_case{"whole_null", "null", "invalid type: null, expected struct Sample"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Read, MissingFieldsKeepDefaultsAndArraysFillByPosition) {
  // Position 2 is count, so the array [7] lands on a u32 and fails the whole record.
  auto r = json_value::read<Sample>(json::parse(R"(["x",false,[7]])"));
  ASSERT_FALSE(r);  // [7] is not a u32
  auto ok = json_value::read<Sample>(json::parse(R"(["x",false,9])"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->text, "x");
  EXPECT_FALSE(ok->flag);
  EXPECT_EQ(ok->count, 9u);
  EXPECT_EQ(ok->inner.name, "seven");
  auto f = json_value::read<Sample>(json::parse(R"({"speed":1e39,"inner":{"name":"n"}})"));
  ASSERT_TRUE(f);
  // 1e39 lies beyond the float range and reads as infinity, not as an error.
  EXPECT_TRUE(std::isinf(f->speed));
  EXPECT_EQ(f->inner.id, 7);  // the nested record's own default
}

TEST(Read, OwnedFormMovesTextsOut) {
  json v = json::parse(R"({"text":"a long enough text to live on the heap","names":["b"]})");
  auto r = json_value::read_owned<Sample>(std::move(v));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "a long enough text to live on the heap");
  EXPECT_EQ(r->names, std::vector<std::string>{"b"});
}

// Parsing into a value keeps only the last of two equal keys, so the first count is gone before
// the record is read. Only the text form still sees both and can refuse them.
TEST(ReadText, RepeatedFieldFailsButValueFormKeepsTheLast) {
  const char* text = R"({"count":1,"count":2})";
  auto from_text = json_value::read_text<Sample>(text);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error(), "duplicate field `count`");
  auto from_value = json_value::read<Sample>(json::parse(text));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->count, 2u);
}

TEST(ReadText, RepeatsOfUnknownKeysAndMapKeysAreHarmless) {
  EXPECT_TRUE(json_value::read_text<Sample>(R"({"x":1,"x":2,"texts":{"a":"1","a":"2"}})"));
  // The repeat sits in an object inside a list element, so the check has to reach every level and
  // not just the outermost record.
  auto nested = json_value::read_text<std::vector<Sample>>(R"([{"count":1},{"inner":{"name":"a","name":"b"}}])");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "duplicate field `name`");
  // An object replaced through a repeated unknown key leaves no trace behind.
  EXPECT_TRUE(json_value::read_text<std::vector<Sample>>(
      R"([{"x":{"q":1,"q":2},"x":{}},{"inner":{"id":1}},{"inner":{"id":2}},{"inner":{"id":3}}])"));
}

TEST(ReadText, AcceptsOneValueWithTrailingWhiteSpaceOnly) {
  EXPECT_TRUE(json_value::read_text<Sample>("{} \t\r\n"));
  EXPECT_FALSE(json_value::read_text<Sample>("{} x"));
  EXPECT_FALSE(json_value::read_text<Sample>("{}{}"));
  // A byte order mark is refused by both strict forms; parse_or_discarded accepts one, as the
  // Depth tests show.
  EXPECT_FALSE(json_value::read_text<Sample>("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(json_value::parse("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(json_value::parse(""));
  auto list = json_value::read_text<std::vector<Sample>>(R"({"players":[]})");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "invalid type: map, expected a sequence");
}

// Wraps inner in that many arrays: nested(2) gives [[1]].
std::string nested(int levels, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(Depth, TwoHundredFiftySixLevelsAreReadAndOneMoreIsRefused) {
  EXPECT_TRUE(json_value::parse(nested(256)));
  EXPECT_FALSE(json_value::parse_or_discarded(nested(256)).is_discarded());
  const auto deeper = json_value::parse(nested(257));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error(), "recursion limit exceeded at line 1 column 257");
  EXPECT_TRUE(json_value::parse_or_discarded(nested(257)).is_discarded());
  // The outer brace is level 1, so the 256th square bracket is level 257. It follows the nine
  // characters of {"inner": and so stands at column 9 + 256 = 265. The depth error wins over the
  // type error that an array inside id would give.
  const auto record = json_value::read_text<Sample>(R"({"inner":)" + nested(100'000) + "}");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "recursion limit exceeded at line 1 column 265");
}

TEST(Depth, CountsBracketsOutsideStringsOnly) {
  // One JSON string with 1000 brackets, an escaped quote and a brace. Counting inside strings
  // would pass the limit of 256, and taking the escaped quote for the end would count the brace.
  const std::string brackets = "\"" + std::string(1000, '[') + "\\\"{\"";
  EXPECT_TRUE(json_value::parse("[" + brackets + "]"));
  EXPECT_FALSE(json_value::parse_or_discarded("\xEF\xBB\xBF[" + brackets + "]").is_discarded());  // lenient: a BOM
  // With a limit of 2, the brace is level 1 and the first bracket level 2; the second bracket goes
  // over, and its column is counted from the line break.
  EXPECT_EQ(json_value::too_deep("{\"a\":\n[[[", 2), "recursion limit exceeded at line 2 column 2");
  // Closing brackets lower the count: 301 are opened in all, but no more than 300 are open at
  // once.
  EXPECT_FALSE(json_value::too_deep(std::string(300, '[') + std::string(300, ']') + "[", 300));
}

// The result is the position in the schema table, so an alternative key shares the position of its
// main key.
TEST(FieldIndex, MatchesMainAndAlternativeKeysExactly) {
  EXPECT_EQ(json_value::field_index<Inner>("id"), 0u);
  EXPECT_EQ(json_value::field_index<Inner>("inner_id"), 0u);
  EXPECT_EQ(json_value::field_index<Inner>("name"), 1u);
  EXPECT_FALSE(json_value::field_index<Inner>("Name"));
}

}  // namespace
