#include "byok/anthropic.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/async.hpp"
#include "support/fake_anthropic.hpp"
#include "support/test_certs.hpp"

namespace {

using byok::anthropic::AnthropicClient;
using nlohmann::json;
using test_support::fake_anthropic;
using test_support::reply;
using test_support::run_async;

class Anthropic : public testing::Test {
 protected:
  Anthropic() { endpoints_.anthropic = fake_.base_url(); }

  AnthropicClient client(std::string key = "sk-ant-test-key") {
    return AnthropicClient(std::move(key), http_, endpoints_);
  }
  json analyze(const AnthropicClient& c) { return outcome(run_async(c.analyze("프롬프트", json::object(), 1500))); }

  // The answer, or the failed request as {"failed": detail}.
  static json outcome(const util::expected<json, backend::analysis_failure>& r) {
    if (r) return *r;
    EXPECT_EQ(r.error().what, backend::analysis_failure::kind::request_failed);
    return json{{"failed", r.error().detail}};
  }

  test_support::io_thread io_;
  http::client http_ = *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem));
  config::endpoints endpoints_;
  fake_anthropic fake_;
};

TEST_F(Anthropic, SendsTheForcedToolRequestExactly) {
  const json schema = json::parse(R"({"type":"object","required":["text"],"properties":{"text":{"type":"string"}}})");
  auto c = client();
  const backend::AiProvider& provider = c;
  auto answer = outcome(run_async(provider.analyze("오늘의 \"매치업\"\n분석", schema, 1500)));
  EXPECT_EQ(answer, json({{"text", "분석"}}));

  auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/messages");
  EXPECT_EQ(r.body,
            R"({"max_tokens":1500,"messages":[{"content":"오늘의 \"매치업\"\n분석","role":"user"}],)"
            R"("model":"claude-haiku-4-5-20251001","tool_choice":{"name":"respond","type":"tool"},)"
            R"("tools":[{"description":"구조화된 분석 결과를 반환합니다.","input_schema":{"properties":{"text":)"
            R"({"type":"string"}},"required":["text"],"type":"object"},"name":"respond"}]})");
  EXPECT_EQ(r.header("x-api-key"), "sk-ant-test-key");
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Besides the transport's own headers, nothing else goes out.
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    names.push_back(lower);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"accept", "accept-encoding", "anthropic-version", "content-length",
                                             "content-type", "host", "x-api-key"}));
}

struct answer_row {
  const char* name;
  reply answer;
  json expected;
};
void PrintTo(const answer_row& row, std::ostream* os) { *os << row.name; }

class AnthropicAnswer : public Anthropic, public testing::WithParamInterface<answer_row> {};

TEST_P(AnthropicAnswer, GivesTheToolInputOrAMarker) {
  fake_.serve(GetParam().answer);
  EXPECT_EQ(analyze(client()), GetParam().expected);
}

json failed(std::string detail) { return json{{"failed", std::move(detail)}}; }

reply with_reason(reply r, std::string reason) {
  r.reason = std::move(reason);
  return r;
}

const json text_block = {{"type", "text"}, {"text", "생각 중"}};
json tool_use(std::optional<json> input) {
  json block = {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "respond"}};
  if (input) block["input"] = *input;
  return block;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnthropicAnswer,
    testing::Values(
        answer_row{"TextBlockThenToolCall", fake_anthropic::tool_answer({{"text", "탑 차이"}, {"risk", 2}}),
                   json{{"text", "탑 차이"}, {"risk", 2}}},
        answer_row{"InputThatIsAString", fake_anthropic::tool_answer("그냥 문자열"), json("그냥 문자열")},
        answer_row{"InputThatIsNull", fake_anthropic::tool_answer(nullptr), json(nullptr)},
        answer_row{"BlocksThatAreNoObjectsAreSkipped",
                   fake_anthropic::answer(json::array({"x", 5, tool_use(json{{"text", "찾음"}})})),
                   json{{"text", "찾음"}}},
        answer_row{"FirstToolCallWithoutInputEndsTheSearch",
                   fake_anthropic::answer(json::array({text_block, tool_use(std::nullopt), tool_use(json{{"text", "늦음"}})})),
                   failed("응답 파싱 실패")},
        answer_row{"NoToolCall", fake_anthropic::answer(json::array({text_block})),
                   failed("응답 파싱 실패")},
        answer_row{"ContentIsNoArray", fake_anthropic::answer(json{{"type", "tool_use"}, {"input", 1}}),
                   failed("응답 파싱 실패")},
        answer_row{"NoContent", reply::json(R"({"id":"msg_1"})"), failed("응답 파싱 실패")},
        answer_row{"AnswerIsAnArray", reply::json("[]"), failed("응답 파싱 실패")},
        answer_row{"TooManyRequestsIsNotRetried", with_reason(reply::json("{}", 429), "Too Many Requests"),
                   failed("서버 응답 429 Too Many Requests")},
        answer_row{"OverloadedHasNoStandardReason", with_reason(reply::json("{}", 529), "Overloaded"),
                   failed("서버 응답 529 <unknown status code>")},
        // Once an error status is in, it decides, whatever then happens to the body.
        answer_row{"ErrorStatusWhoseBodyBreaksOff",
                   [] {
                     reply r = with_reason(reply::json(R"({"type":"error",)" + std::string(4000, ' ') + "}", 529),
                                           "Overloaded");
                     r.how = reply::kind::close_mid_body;
                     return r;
                   }(),
                   failed("서버 응답 529 <unknown status code>")},
        answer_row{"ErrorStatusOverTheCap", reply::json(R"({"x":")" + std::string(9u << 20, 'a') + R"("})", 500),
                   failed("서버 응답 500 Internal Server Error")},
        answer_row{"ErrorBodyIsNotRead",
                   reply::json(R"({"type":"error","error":{"type":"api_error","message":"boom"}})", 500),
                   failed("서버 응답 500 Internal Server Error")},
        answer_row{"RedirectIsNotFollowed",
                   [] {
                     reply r = with_reason(reply::text("", 307), "Temporary Redirect");
                     r.headers.emplace_back("Location", "/elsewhere");
                     return r;
                   }(),
                   failed("서버 응답 307 Temporary Redirect")},
        answer_row{"EmptyBody", reply::json(""), failed("error decoding response body")},
        answer_row{"BodyIsNotJson", reply::text("<html></html>"),
                   failed("error decoding response body")},
        // Handing on an input nested this deep would recurse once per level.
        answer_row{"InputNestedTooDeepIsNotJson",
                   reply::json(R"({"content":[{"type":"tool_use","id":"toolu_1","name":"respond","input":)" +
                               std::string(100'000, '[') + std::string(100'000, ']') + "}]}"),
                   failed("error decoding response body")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Anthropic, AWrongKeyShowsTheServiceStatus) {
  EXPECT_EQ(analyze(client("sk-ant-other")), failed("서버 응답 401 Unauthorized"));
}

TEST_F(Anthropic, TheEmptyKeyIsSentAsItIs) {
  EXPECT_EQ(analyze(client("")), failed("서버 응답 401 Unauthorized"));
  auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("x-api-key"), "");
}

TEST_F(Anthropic, AKeyThatCannotBeAHeaderFailsBeforeSending) {
  for (std::string key : {"sk-secret\r\nX-Injected: 1", "sk-secret\n", "sk-secret\x7f"}) {
    auto text = analyze(client(key))["failed"].get<std::string>();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("sk-secret"), std::string::npos) << text;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(Anthropic, TransportFailuresGiveTheSendFailureMarker) {
  reply cut = fake_anthropic::tool_answer({{"text", std::string(5000, 'a')}});
  cut.how = reply::kind::close_mid_body;
  fake_.serve(cut);
  auto text = analyze(client())["failed"].get<std::string>();
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text, "error decoding response body");

  config::endpoints nowhere = endpoints_;
  {
    test_support::fake_http_server gone;
    nowhere.anthropic = gone.base_url();
  }
  text = outcome(run_async(AnthropicClient("k", http_, nowhere).analyze("p", json::object(), 1)))["failed"].get<std::string>();
  EXPECT_FALSE(text.empty());
}

}  // namespace
