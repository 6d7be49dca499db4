/*
 * Checks how payloads are turned into JSON text and how the handle passes an event on, with a
 * recording page as its sink. An emission goes to the page first and then to the native listeners
 * of that name. The io_context is never run here, so both must happen inside emit itself. The page
 * and the listeners get the payload text as it was given, so the tests compare exact strings, not
 * parsed JSON.
 */
#include "lib/events.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "lib/app.hpp"
#include "support/recording_page.hpp"

namespace {

using test_support::recording_page;

struct EventsTest : testing::Test {
  asio::io_context io;
  // Built from io's executor, so io is declared first: members are destroyed in reverse order, and
  // the handle goes before its context.
  lib::app_handle app{io.get_executor()};
  std::shared_ptr<recording_page> page = std::make_shared<recording_page>();
  void SetUp() override { app.set_page_sink(page); }
};

TEST_F(EventsTest, GameStartPayloadAlwaysCarriesTheKey) {
  EXPECT_EQ(lib::GameStartPayload{}.serialize(), R"({"gameId":null})");
  EXPECT_EQ(lib::GameStartPayload{"7412345678"}.serialize(), R"({"gameId":"7412345678"})");
  // Null stands for no id at all; an empty id stays an empty string.
  EXPECT_EQ(lib::GameStartPayload{""}.serialize(), R"({"gameId":""})");
}

TEST_F(EventsTest, HelpersCarryTextUnchangedApartFromJsonEscapes) {
  const std::string text = "그는 \"좋다\"고 했다\n\t/끝\\";
  lib::emit_log_message(app, text);
  lib::emit_error_occurred(app, "플레이어를 찾지 못했습니다");
  lib::emit_briefing_state(app, "COLLECTING");
  const std::string escaped = R"("그는 \"좋다\"고 했다\n\t/끝\\")";
  auto events = page->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "log-message");
  EXPECT_EQ(events[0].payload, R"({"message":)" + escaped + "}");
  EXPECT_EQ(events[1].name, "error-occurred");
  EXPECT_EQ(events[1].payload, R"({"message":"플레이어를 찾지 못했습니다"})");
  EXPECT_EQ(events[2].name, "briefing-state");
  EXPECT_EQ(events[2].payload, R"({"state":"COLLECTING"})");
}

TEST_F(EventsTest, ControlCharactersAreEscapedInLowerCaseHex) {
  // The literal is split because \x takes every hex digit that follows: "\x1fb" would be one
  // escape, not 0x1f and then b. The length 4 counts a, 0x01, 0x1f and b.
  EXPECT_EQ(lib::text_payload("message", std::string("a\x01\x1f"
                                                     "b",
                                                     4)),
            R"({"message":"a\u0001\u001fb"})");
}

TEST_F(EventsTest, NullAndBareIntegerPayloadsPassAsGiven) {
  app.emit(lib::event_names::settings_updated, "null");
  app.emit(lib::event_names::update_download_progress, "42");
  auto events = page->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, "null");
  EXPECT_EQ(events[1].payload, "42");
}

// What a listener sets off (a game's pipeline and its events) must reach the
// page after the event that set it off.
TEST_F(EventsTest, NativeListenersSeeWhatThePageSawDuringTheEmission) {
  std::vector<std::string> seen;
  app.listen(std::string(lib::event_names::lcu_game_start), [&](const lib::event& e) {
    seen.emplace_back(e.payload);
    EXPECT_EQ(page->events().size(), 1u) << "the page gets the event before its listeners run";
  });
  const auto payload = lib::GameStartPayload{"42"}.serialize();
  app.emit(lib::event_names::lcu_game_start, payload);
  // The listener is not registered for this name, so seen keeps its single entry while the page
  // counts two events.
  app.emit(lib::event_names::lcu_game_end, "null");
  ASSERT_EQ(seen, std::vector<std::string>{payload});
  ASSERT_EQ(page->events().size(), 2u);
  EXPECT_EQ(page->events()[0].payload, payload);
}

TEST_F(EventsTest, EventsAreNotQueuedForLaterListeners) {
  app.emit(lib::event_names::lcu_connected, "null");
  int calls = 0;
  app.listen(std::string(lib::event_names::lcu_connected), [&](const lib::event&) { ++calls; });
  EXPECT_EQ(calls, 0);
  app.emit(lib::event_names::lcu_connected, "null");
  EXPECT_EQ(calls, 1);
}

TEST_F(EventsTest, EmittingWithoutAPageNeitherFailsNorBlocks) {
  app.set_page_sink(nullptr);
  // True even with no page to receive it: the result does not tell whether the event reached
  // anyone. A malformed name gives false, as the last test shows.
  EXPECT_TRUE(app.emit(lib::event_names::lcu_disconnected, "null"));
}

TEST(EventNames, OnlyLettersDigitsAndFourMarks) {
  // The four marks are - / : and _, each found in one of the first two names.
  for (auto name : {"lcu-connected", "plugin:event/x_1", "A9"}) EXPECT_TRUE(lib::is_valid_event_name(name)) << name;
  for (auto name : {"", "has space", "semi;colon", "quote\"", "dot.ted", "한글"})
    EXPECT_FALSE(lib::is_valid_event_name(name)) << name;
  asio::io_context io;
  lib::app_handle app(io.get_executor());
  int calls = 0;
  app.listen("bad name", [&](const lib::event&) { ++calls; });
  EXPECT_FALSE(app.emit("bad name", "null"));
  EXPECT_EQ(calls, 0);
}

}  // namespace
