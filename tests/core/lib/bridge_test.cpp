/*
 * Feeds a page bridge the JSON text a page would send and checks what comes back, beside tables
 * for the address and page filters and the surrogate repair. The fixture's call() wraps a command
 * in an envelope with an id, hands it to receive() and finds the answer by that id among the
 * messages the bridge has posted. Events come in from the other side, through app.emit and the
 * page sink, and leave by the same callback. A posted message carries the number of its page and
 * is dropped on delivery if the bridge has moved on to a new page by then.
 */
#include "lib/bridge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "assets/app_config.hpp"
#include "core/lib/fake_desktop.hpp"
#include "json_value/json_value.hpp"
#include "lcu/connection_state.hpp"

namespace {

using json = nlohmann::json;

// Addresses land in a list instead of a browser. The list grows only when the bridge passes an
// address on, so a refused one leaves no trace in it.
class fake_opener : public seams::link_opener {
 public:
  util::expected<void, std::string> open(std::string_view url) override {
    // Recorded before the error is looked at, so an open that fails is listed too.
    opened.emplace_back(url);
    if (error) return util::unexpected(*error);
    return {};
  }
  std::vector<std::string> opened;
  // Unset means that opening succeeds; a text set here comes back as the call's rejection.
  std::optional<std::string> error;
};

// A page bridge on a fake window and opener, installed as the app's page
// sink, on a desktop whose tray icon is shown; every message meant for the
// page is kept, parsed.
class bridge_fixture : public ::testing::Test {
 protected:
  // The body runs after the members are built, so bridge and shell exist by now. The shell goes in
  // under its interface type, which is the type it is looked up by.
  bridge_fixture() {
    app.manage(std::make_shared<LcuConnectionState>());
    app.manage<seams::desktop_services>(shell);
    app.set_exit_hook([this](int code) { exits.push_back(code); });
    app.set_page_sink(bridge);
  }
  // The handle and the bridge hold each other; the program keeps both for
  // its whole run, a test lets go.
  ~bridge_fixture() override {
    // Without this the shared pointers would keep the bridge alive past the test, along with a
    // callback that points into this fixture.
    app.set_page_sink(nullptr);
    // The flag belongs to the process and not to the fixture, so a test that quits must not leave
    // it set for the next one.
    lib::QUITTING = false;
  }

  // Sends one call and gives the answer message.
  json call(std::string_view cmd, json args = json::object()) {
    // A test that writes envelopes by hand has to keep next_id clear of the ids it used.
    const auto id = next_id++;
    // The answer has to be in sent when receive() returns, as nothing here waits or runs the
    // io_context. While hold is set, a call made this way would count as unanswered.
    bridge->receive(json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    // The search starts at the oldest message, so a reused id would find the earlier answer; a
    // test that restarts the numbering clears sent first. Events carry no id and are passed over.
    for (const auto& m : sent)
      if (m.contains("id") && m["id"] == id) return m;
    // An ASSERT does not compile in a function that returns a value, so the failure is recorded by
    // hand and a null goes back.
    ADD_FAILURE() << "no answer to " << cmd;
    return json();
  }

  // Declared ahead of app, which takes its executor while the members are built from top to
  // bottom.
  boost::asio::io_context io;
  lib::app_handle app{io.get_executor()};
  std::shared_ptr<test_support::fake_window> window = std::make_shared<test_support::fake_window>();
  std::shared_ptr<fake_opener> opener = std::make_shared<fake_opener>();
  std::shared_ptr<test_support::fake_shell> shell = std::make_shared<test_support::fake_shell>();
  std::vector<int> exits;
  // What reached the page. Messages are delivered at once, as the window
  // does, to the page they were meant for, unless a test holds them back
  // (the main loop has not run yet).
  std::vector<json> sent;
  // While set, messages queue in held, which leaves room for a reload between posting and
  // delivery.
  bool hold = false;
  // The page number is kept beside the text because a message is dropped or let through on
  // delivery, not on posting.
  std::vector<std::pair<std::uint64_t, std::string>> held;
  void deliver(std::uint64_t page, const std::string& m) {
    // Asked at the last moment, so a message posted before new_page() and delivered after it
    // vanishes. The parse throws on text that is not JSON, which checks the form of each delivered
    // message as well.
    if (bridge->is_current(page)) sent.push_back(json::parse(m));
  }
  void release() {
    // The list is emptied before the first delivery and the loop runs over the part taken out, so
    // a message held meanwhile could not disturb it.
    for (auto& [page, m] : std::exchange(held, {})) deliver(page, m);
  }
  // Declared below sent, hold and held because the callback uses them; being destroyed in reverse
  // order, the fixture lets go of the bridge before those lists.
  std::shared_ptr<lib::page_bridge> bridge =
      std::make_shared<lib::page_bridge>(app, window, opener, [this](std::uint64_t page, std::string m) {
        if (hold)
          held.emplace_back(page, std::move(m));
        else
          deliver(page, m);
      });
  std::uint64_t next_id = 1;
};

// A braced list made up of pairs that start with a string becomes a JSON object, not an array.
json rejected(std::string_view text) { return json{{"ok", false}, {"value", text}}; }
json resolved(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }
// Leaves out the id, so a test can compare an answer without knowing which number call() gave it.
// Both keys must be present, since operator[] on a const json does not add a missing one.
json outcome(const json& answer) { return json{{"ok", answer["ok"]}, {"value", answer["value"]}}; }

// ---- Routing -----------------------------------------------------------------

struct route_case {
  const char* name;
  const char* cmd;
  json answer;
};

// GoogleTest finds this overload through the argument's namespace and prints the name on failure;
// without it the struct would appear as raw bytes.
void PrintTo(const route_case& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class route_test : public bridge_fixture, public ::testing::WithParamInterface<route_case> {};

TEST_P(route_test, answers) { EXPECT_EQ(outcome(call(GetParam().cmd)), GetParam().answer); }

// Three outcomes are told apart: a command that is served, a known plugin command outside the
// grant, refused with the ACL text, and a name that is not known, reported as not found even with
// the plugin prefix. The case names become test names, so they keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    commands, route_test,
    ::testing::Values(route_case{"own_command_reaches_the_dispatcher", "lcu_status", resolved(false)},
                      route_case{"app_version", "plugin:app|version", resolved(std::string(app_config::version))},
                      route_case{"set_size_is_outside_the_grant", "plugin:window|set_size",
                                 rejected("Command plugin:window|set_size not allowed by ACL")},
                      route_case{"maximize_is_outside_the_grant", "plugin:window|maximize",
                                 rejected("Command plugin:window|maximize not allowed by ACL")},
                      route_case{"emit_is_outside_the_grant", "plugin:event|emit",
                                 rejected("Command plugin:event|emit not allowed by ACL")},
                      route_case{"open_path_is_outside_the_grant", "plugin:opener|open_path",
                                 rejected("Command plugin:opener|open_path not allowed by ACL")},
                      route_case{"unknown_name", "make_coffee", rejected("Command make_coffee not found")},
                      route_case{"letter_case_matters", "LCU_STATUS", rejected("Command LCU_STATUS not found")},
                      route_case{"unknown_namespace", "plugin:shell|execute",
                                 rejected("Command plugin:shell|execute not found")}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Each command answers null and leaves one entry in the window's list, in call order. The tray
// icon is shown here, so hide really hides and no exit code is recorded.
TEST_F(bridge_fixture, window_commands_act_on_the_sending_window) {
  for (auto cmd : {"plugin:window|minimize", "plugin:window|hide", "plugin:window|start_dragging",
                   "plugin:window|internal_toggle_maximize"})
    EXPECT_EQ(outcome(call(cmd)), resolved(nullptr)) << cmd;
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "hide", "start_dragging", "toggle_maximize"}));
  EXPECT_TRUE(exits.empty());
}

// The same hide command with the icon gone: the window is left alone and the app exits with code
// 0, yet the page still gets its null answer.
TEST_F(bridge_fixture, hiding_with_no_tray_icon_to_come_back_from_quits) {
  shell->tray_visible = false;
  EXPECT_EQ(outcome(call("plugin:window|hide")), resolved(nullptr));
  EXPECT_TRUE(window->calls.empty());
  EXPECT_EQ(exits, std::vector<int>{0});
}

// ---- Opener ----------------------------------------------------------------

TEST_F(bridge_fixture, open_url_opens_allowed_addresses_only) {
  // Of the five calls up to the check of the list, only this one may reach the opener.
  EXPECT_EQ(outcome(call("plugin:opener|open_url", {{"url", "https://www.op.gg/"}})), resolved(nullptr));
  EXPECT_EQ(outcome(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}})),
            rejected("Not allowed to open url file:///etc/passwd"));
  // The address alone would pass; naming a program to open it with is what gets the call refused.
  EXPECT_EQ(outcome(call("plugin:opener|open_url", {{"url", "https://x.example/"}, {"with", "/bin/sh"}})),
            rejected("Not allowed to open url https://x.example/ with a chosen program"));
  EXPECT_EQ(outcome(call("plugin:opener|open_url", json::object())),
            rejected("command plugin:opener|open_url missing required key url"));
  EXPECT_EQ(outcome(call("plugin:opener|open_url", {{"url", 5}})),
            rejected("invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `5`, "
                     "expected a string"));
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://www.op.gg/"}));

  // From here on the bridge lets the address through and the opener fails, and its text reaches
  // the page unchanged.
  opener->error = "no browser";
  EXPECT_EQ(outcome(call("plugin:opener|open_url", {{"url", "mailto:help@varno.lol"}})), rejected("no browser"));
}

struct address_case {
  const char* name;
  const char* url;
  bool allowed;
};

void PrintTo(const address_case& c, std::ostream* os) { *os << c.name; }

// opener_allows is a free function of the address, so no bridge is built for these cases.
class opener_address_test : public ::testing::TestWithParam<address_case> {};

TEST_P(opener_address_test, matches_the_four_patterns) {
  EXPECT_EQ(lib::opener_allows(GetParam().url), GetParam().allowed);
}

// The accepted rows cover http and https with their slashes, mailto and tel, and show that
// capitals in the scheme do not matter. The match starts at the first character, so a leading
// space fails, and "https+evil" is not https because "://" has to follow the name directly.
INSTANTIATE_TEST_SUITE_P(addresses, opener_address_test,
                         ::testing::Values(address_case{"https", "https://www.leagueoflegends.com/ko-kr/", true},
                                           address_case{"http", "http://127.0.0.1:8080/x?y#z", true},
                                           address_case{"scheme_in_capitals", "HTTPS://EXAMPLE.COM", true},
                                           address_case{"mailto", "mailto:help@varno.lol", true},
                                           address_case{"tel", "tel:+82-2-123-4567", true},
                                           address_case{"http_without_slashes", "http:example.com", false},
                                           address_case{"file", "file:///etc/passwd", false},
                                           address_case{"javascript", "javascript:alert(1)", false},
                                           address_case{"data", "data:text/html,<b>x</b>", false},
                                           address_case{"ftp", "ftp://example.com/", false},
                                           address_case{"own_page", "app://localhost/", false},
                                           address_case{"relative", "/settings", false},
                                           address_case{"leading_space", " https://example.com", false},
                                           address_case{"lookalike_scheme", "https+evil://example.com", false},
                                           address_case{"empty", "", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct page_case {
  const char* name;
  const char* uri;
  bool own;
};

void PrintTo(const page_case& c, std::ostream* os) { *os << c.name; }

class own_page_test : public ::testing::TestWithParam<page_case> {};

TEST_P(own_page_test, only_our_scheme_and_host) { EXPECT_EQ(lib::is_own_page(GetParam().uri), GetParam().own); }

INSTANTIATE_TEST_SUITE_P(pages, own_page_test,
                         ::testing::Values(page_case{"root", "app://localhost/", true},
                                           page_case{"no_path", "app://localhost", true},
                                           page_case{"deep_path", "app://localhost/_app/x.js?v=1#top", true},
                                           page_case{"other_host", "app://evil/", false},
                                           page_case{"longer_host", "app://localhost.evil.example/", false},
                                           page_case{"user_info", "app://localhost@evil/", false},
                                           page_case{"port", "app://localhost:80/", false},
                                           page_case{"web_page", "https://localhost/", false},
                                           page_case{"blank", "about:blank", false},
                                           page_case{"file", "file:///localhost/", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---- Events ------------------------------------------------------------------

TEST_F(bridge_fixture, events_reach_the_page_listeners_registered_when_emitted) {
  // Nobody listens yet, and this event is not one that is kept, so it is gone for good.
  app.emit("log-message", R"({"message":"early"})");
  EXPECT_TRUE(sent.empty());

  // The page picks the handler number and gets it back in each event. The answer's value is a
  // separate id, needed for unlisten, and must differ between listeners or removing one could
  // remove the other.
  const auto first = call("plugin:event|listen", {{"event", "log-message"}, {"handler", 7}});
  const auto second = call("plugin:event|listen", {{"event", "log-message"}, {"handler", 8}});
  ASSERT_TRUE(first["ok"].get<bool>());
  ASSERT_NE(first["value"], second["value"]);
  sent.clear();

  // The payload goes through as written: keys stay in their order.
  app.emit("log-message", R"({"z":"따옴표 \" 와 줄바꿈 \n","a":1})");
  // No listener was registered for this name, so two emits yield one message.
  app.emit("lcu-connected", "null");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["event"], "log-message");
  // One message serves both listeners and lists their handlers in the order they registered.
  EXPECT_EQ(sent[0]["handlers"], json({7, 8}));
  EXPECT_EQ(sent[0]["payload"]["z"], "따옴표 \" 와 줄바꿈 \n");
  // Compared as text, because nlohmann's default object sorts its keys: once parsed, the payload
  // could not show that z stayed ahead of a.
  EXPECT_EQ(lib::event_message("e", {1}, R"({"z":1,"a":2})"),
            R"({"event":"e","handlers":[1],"payload":{"z":1,"a":2}})");

  // Takes the id that listen answered with, not the handler number. Removing the first
  // registration, handler 7, leaves 8 alone in the next event.
  EXPECT_EQ(outcome(call("plugin:event|unlisten", {{"event", "log-message"}, {"eventId", first["value"]}})),
            resolved(nullptr));
  sent.clear();
  app.emit("log-message", R"({"message":"late"})");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["handlers"], json({8}));
}

TEST_F(bridge_fixture, an_update_announced_before_the_page_listens_reaches_its_first_listener_once) {
  app.emit("update-available", R"({"latest":"1.0.18"})");
  app.emit("update-available", R"({"latest":"1.0.20"})");  // the latest announcement counts
  app.emit("log-message", R"({"message":"lost"})");         // other events are not kept
  EXPECT_TRUE(sent.empty());

  // Listening to another event must not draw out the kept announcement. This answer is sent[0],
  // which makes three messages in all with the announcement and the second answer.
  call("plugin:event|listen", {{"event", "log-message"}, {"handler", 2}});
  const auto listen = call("plugin:event|listen", {{"event", "update-available"}, {"handler", 3}});
  ASSERT_TRUE(listen["ok"].get<bool>());
  ASSERT_EQ(sent.size(), 3u) << json(sent).dump();
  // The announcement comes before the answer, to the handler just registered.
  EXPECT_EQ(sent[1], (json{{"event", "update-available"}, {"handlers", {3}}, {"payload", {{"latest", "1.0.20"}}}}));
  EXPECT_EQ(sent[2]["id"], listen["id"]);

  // Never twice: not to a second listener, nor to the page after a reload.
  sent.clear();
  call("plugin:event|listen", {{"event", "update-available"}, {"handler", 4}});
  // A reload clears the listeners, but the announcement is already spent, so the next listen gets
  // nothing except its answer.
  bridge->new_page();
  call("plugin:event|listen", {{"event", "update-available"}, {"handler", 1}});
  for (const auto& m : sent) EXPECT_FALSE(m.contains("event")) << m.dump();

  // Announced while the page listens: delivered at once, nothing kept.
  app.emit("update-available", R"({"latest":"1.0.21"})");
  bridge->new_page();
  sent.clear();
  call("plugin:event|listen", {{"event", "update-available"}, {"handler", 1}});
  // Had a copy been kept as well as delivered, this listen would bring two messages instead of
  // one.
  ASSERT_EQ(sent.size(), 1u) << json(sent).dump();
  EXPECT_TRUE(sent[0].contains("id"));
}

// A missing key, a value out of range and a malformed name each have their own text. -1 is an
// integer but no u64, so it is called an invalid value and not an invalid type.
TEST_F(bridge_fixture, listen_checks_its_arguments) {
  EXPECT_EQ(outcome(call("plugin:event|listen", {{"handler", 1}})),
            rejected("command plugin:event|listen missing required key event"));
  EXPECT_EQ(outcome(call("plugin:event|listen", {{"event", "x"}, {"handler", -1}})),
            rejected("invalid args `handler` for command `plugin:event|listen`: invalid value: integer `-1`, "
                     "expected u64"));
  EXPECT_EQ(outcome(call("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}})),
            rejected("invalid event name `bad name!`"));
}

// ---- Envelopes -----------------------------------------------------------------

TEST_F(bridge_fixture, malformed_envelopes_are_answered_when_they_carry_an_id) {
  // None of these gives a usable id: the first three are not objects, the fourth has no id, and -1
  // and "1" are not unsigned integers. An answer is matched by its id, so there is nothing to
  // send.
  for (auto text : {"", "not json", "[]", R"({"cmd":"lcu_status"})", R"({"id":-1,"cmd":"lcu_status"})",
                    R"({"id":"1","cmd":"lcu_status"})"})
    bridge->receive(text);
  EXPECT_TRUE(sent.empty());

  // Here the id is usable and another field is at fault, so the page gets a rejection under that
  // id.
  bridge->receive(R"({"id":5,"cmd":7})");
  bridge->receive(R"({"id":6,"cmd":"lcu_status","args":[1]})");
  bridge->receive(R"({"id":7,"cmd":"lcu_status"})");  // no args at all is an empty object
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (json{{"id", 5}, {"ok", false}, {"value", "invalid message: \"cmd\" must be a string"}}));
  EXPECT_EQ(sent[1], (json{{"id", 6}, {"ok", false}, {"value", "invalid message: \"args\" must be an object"}}));
  EXPECT_EQ(sent[2], (json{{"id", 7}, {"ok", true}, {"value", false}}));
}

// A call whose arguments nest 100,000 levels deep is refused as unreadable
// (nothing to answer), without exhausting the stack; the next call is served.
TEST_F(bridge_fixture, a_call_nested_too_deep_is_unreadable_and_the_next_is_answered) {
  // The brackets balance, so the text is well-formed JSON and only its depth can be the reason it
  // is refused.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Had this call been read even in part, it would have left an answer or an opened address; both
  // lists stay empty.
  bridge->receive(R"({"id":1,"cmd":"plugin:opener|open_url","args":{"url":"https://x.example/","with":)" + deep + "}}");
  bridge->receive(R"({"id":2,"cmd":"save_settings","args":{"settings":{"x":)" + deep + "}}}");
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(opener->opened.empty());
  // Ids 1 and 2 went to the two calls above.
  next_id = 3;
  EXPECT_EQ(outcome(call("plugin:app|version")), resolved("1.0.19"));
}

TEST_F(bridge_fixture, a_lone_surrogate_is_read_as_a_replacement_character_and_answered) {
  // JSON.stringify writes an unpaired surrogate as an escape that strict JSON
  // refuses; the call is still answered, with U+FFFD in its place.
  bridge->receive(R"({"id":9,"cmd":"plugin:event|listen","args":{"event":"x\ud800","handler":1}})");
  bridge->receive(R"({"id":10,"cmd":"plugin:opener|open_url","args":{"url":"https://x.example/\udc00?q=\ud83d\ude00"}})");
  ASSERT_EQ(sent.size(), 2u);
  // The repaired name then goes through the ordinary name check, which quotes it with the
  // replacement character.
  EXPECT_EQ(sent[0], (json{{"id", 9}, {"ok", false}, {"value", "invalid event name `x\uFFFD`"}}));
  EXPECT_EQ(sent[1], (json{{"id", 10}, {"ok", true}, {"value", nullptr}}));
  // The pair stays a pair.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://x.example/\uFFFD?q=\U0001F600"}));
}

struct surrogate_case {
  const char* name;
  const char* in;
  const char* out;
};

void PrintTo(const surrogate_case& c, std::ostream* os) { *os << c.name; }

// Input and output are raw JSON text with the escapes still spelled out, as the repair has to come
// before the strict parse.
class lone_surrogates : public ::testing::TestWithParam<surrogate_case> {};

TEST_P(lone_surrogates, only_unpaired_escapes_inside_strings_change) {
  EXPECT_EQ(json_value::replace_lone_surrogates(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    texts, lone_surrogates,
    ::testing::Values(surrogate_case{"high_alone", R"(["a\ud800b"])", R"(["a\ufffdb"])"},
                      surrogate_case{"low_alone", R"(["\uDC00"])", R"(["\ufffd"])"},
                      surrogate_case{"pair_kept", R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
                      surrogate_case{"high_then_high", R"(["\ud800\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
                      surrogate_case{"high_at_the_end", R"(["\ud800)", R"(["\ufffd)"},
                      surrogate_case{"escaped_backslash", R"(["\\ud800"])", R"(["\\ud800"])"},
                      surrogate_case{"ordinary_escape", R"(["\u0041\n"])", R"(["\u0041\n"])"},
                      surrogate_case{"outside_strings", R"({"k":1})", R"({"k":1})"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---- A new document ------------------------------------------------------------

TEST_F(bridge_fixture, a_new_page_starts_without_the_old_pages_listeners_and_answers) {
  // The old page listens with its handler 1 and has its call 2 in flight.
  call("plugin:event|listen", {{"event", "settings-updated"}, {"handler", 1}});
  // From here on messages are stamped with the old page's number but do not arrive.
  hold = true;
  bridge->receive(json{{"id", 2}, {"cmd", "lcu_status"}}.dump());  // answered, but not yet delivered
  app.emit("settings-updated", "null");                             // posted, not yet delivered
  ASSERT_EQ(held.size(), 2u);

  // The page reloads and numbers its handlers and calls from 1 again.
  bridge->new_page();
  hold = false;
  sent.clear();
  // The numbers now collide: both pages have a call 2 and a handler 1, so only the page number can
  // tell their messages apart.
  next_id = 1;
  call("plugin:event|listen", {{"event", "log-message"}, {"handler", 1}});
  hold = true;
  // The old call 2 would bring false and this one brings the version, so the value shows which of
  // them got through.
  bridge->receive(json{{"id", 2}, {"cmd", "plugin:app|version"}}.dump());  // the new page's own call 2
  hold = false;
  release();  // the old page's answer 2 and event, then the new answer 2
  // The new page has not asked for this event. If the old registration had outlived the reload,
  // the message would reach the new page's handler 1, which belongs to log-message.
  app.emit("settings-updated", "null");
  app.emit("log-message", R"({"message":"새 페이지"})");

  ASSERT_EQ(sent.size(), 3u) << json(sent).dump();
  EXPECT_EQ(sent[0]["id"], 1);  // the new page's own listen call
  EXPECT_TRUE(sent[0]["ok"].get<bool>());
  EXPECT_EQ(sent[1], (json{{"id", 2}, {"ok", true}, {"value", app_config::version}}));
  EXPECT_EQ(sent[2], (json{{"event", "log-message"}, {"handlers", {1}}, {"payload", {{"message", "새 페이지"}}}}));
}

// A successful value is JSON text already and goes in as it stands, so b stays ahead of a. An
// error is plain text and has to be quoted and escaped first.
TEST(answer_message, keeps_answers_as_written_and_escapes_error_texts) {
  EXPECT_EQ(lib::answer_message(3, true, R"({"b":1,"a":[2]})"), R"({"id":3,"ok":true,"value":{"b":1,"a":[2]}})");
  EXPECT_EQ(lib::answer_message(4, false, "오류: \"키\"\n없음"),
            "{\"id\":4,\"ok\":false,\"value\":\"오류: \\\"키\\\"\\n없음\"}");
  // Bytes that are not UTF-8 cannot break the message.
  EXPECT_NO_THROW(json::parse(lib::answer_message(5, false, "bad \xff byte")));
}

}  // namespace
