/*
 * Checks the JSON each event turns into and the order in which the page and native listeners
 * receive it. The fixture gives each test an app handle with a recording page as its sink; a test
 * publishes typed structs or calls an emit helper, then reads back the recorded names and
 * payloads. No test runs the io_context, so every delivery checked here has happened by the time
 * the publishing call returns.
 */
#include "app/events.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "app/app.hpp"
#include "support/recording_page.hpp"

namespace {

using test_support::recording_page;

struct EventsTest : testing::Test {
  // Declared before `app`, which takes its executor: members are destroyed in reverse order, so
  // the context outlives the handle.
  asio::io_context io;
  lib::app_handle app{io.get_executor()};
  std::shared_ptr<recording_page> page = std::make_shared<recording_page>();
  void SetUp() override { app.set_page_sink(page); }
};

TEST_F(EventsTest, GameStartPayloadAlwaysCarriesTheKey) {
  EXPECT_EQ(lib::LcuGameStart{}.serialize(), R"({"gameId":null})");
  EXPECT_EQ(lib::LcuGameStart{"7412345678"}.serialize(), R"({"gameId":"7412345678"})");
  // An empty id stays an empty string; only a missing one becomes null.
  EXPECT_EQ(lib::LcuGameStart{""}.serialize(), R"({"gameId":""})");
}

TEST_F(EventsTest, HelpersCarryTextUnchangedApartFromJsonEscapes) {
  const std::string text = "그는 \"좋다\"고 했다\n\t/끝\\";
  lib::emit_log_message(app, text);
  lib::emit_error_occurred(app, "플레이어를 찾지 못했습니다");
  lib::emit_briefing_state(app, "COLLECTING");
  // Quotes, newline, tab and backslash are escaped, while the slash and the Korean text pass as
  // they are.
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
  // The literal is split because a hex escape takes in every hex digit after it, and `b` is one.
  // The length 4 counts a, 0x01, 0x1f and b.
  EXPECT_EQ(lib::text_payload("message", std::string("a\x01\x1f"
                                                     "b",
                                                     4)),
            R"({"message":"a\u0001\u001fb"})");
}

TEST_F(EventsTest, NullAndBareIntegerPayloadsPassAsGiven) {
  app.publish(lib::SettingsUpdated{});
  app.publish(lib::UpdateDownloadProgress{42});
  auto events = page->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "settings-updated");
  EXPECT_EQ(events[0].payload, "null");
  EXPECT_EQ(events[1].name, "update-download-progress");
  EXPECT_EQ(events[1].payload, "42");
}

// What a listener sets off (a game's pipeline and its events) must reach the
// page after the event that set it off; the listener gets the struct itself.
TEST_F(EventsTest, NativeListenersGetTheStructAfterThePageGotTheJson) {
  std::vector<std::optional<std::string>> seen;
  std::vector<std::size_t> page_had;  // the events the page had when the listener ran
  app.on<lib::LcuGameStart>([&](const lib::LcuGameStart& e) {
    seen.push_back(e.gameId);
    page_had.push_back(page->events().size());
  });
  app.publish(lib::LcuGameStart{"42"});
  app.publish(lib::LcuGameEnd{});
  app.publish(lib::LcuGameStart{std::nullopt});
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"42", std::nullopt}));
  // The events reach the page as start, end, start, so the listener finds 1 and then 3 recorded;
  // run before the page, it would find 0 and 2.
  EXPECT_EQ(page_had, (std::vector<std::size_t>{1, 3})) << "the page gets the event before its listeners run";
  ASSERT_EQ(page->events().size(), 3u);
  EXPECT_EQ(page->events()[0].payload, R"({"gameId":"42"})");
  EXPECT_EQ(page->events()[1].name, "lcu-game-end");
}

TEST_F(EventsTest, EventsAreNotQueuedForLaterListeners) {
  app.publish(lib::LcuConnected{});
  int calls = 0;
  app.on<lib::LcuConnected>([&](const lib::LcuConnected&) { ++calls; });
  EXPECT_EQ(calls, 0);
  app.publish(lib::LcuConnected{});
  EXPECT_EQ(calls, 1);
  app.drop_listeners();
  app.publish(lib::LcuConnected{});
  EXPECT_EQ(calls, 1);
}

TEST_F(EventsTest, PublishingWithoutAPageNeitherFailsNorBlocks) {
  app.set_page_sink(nullptr);
  int calls = 0;
  app.on<lib::LcuDisconnected>([&](const lib::LcuDisconnected&) { ++calls; });
  app.publish(lib::LcuDisconnected{});
  EXPECT_EQ(calls, 1);
  // True even with no page set, so the result does not tell whether a page got the event.
  EXPECT_TRUE(app.emit(lib::event_names::lcu_disconnected, "null"));
}

TEST(EventNames, OnlyLettersDigitsAndFourMarks) {
  for (auto name : {"lcu-connected", "plugin:event/x_1", "A9"}) EXPECT_TRUE(lib::is_valid_event_name(name)) << name;
  // The Korean name shows that only ASCII letters count.
  for (auto name : {"", "has space", "semi;colon", "quote\"", "dot.ted", "한글"})
    EXPECT_FALSE(lib::is_valid_event_name(name)) << name;
  asio::io_context io;
  lib::app_handle app(io.get_executor());
  auto page = std::make_shared<recording_page>();
  app.set_page_sink(page);
  // A refused name returns false and leaves nothing on the page.
  EXPECT_FALSE(app.emit("bad name", "null"));
  EXPECT_TRUE(page->events().empty());
}

}  // namespace
