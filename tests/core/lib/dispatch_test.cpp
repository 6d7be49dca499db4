/*
 * Sends commands through lib::dispatch as the page would and checks the answers, the events, the
 * stored credentials and the settings file. call() pairs a command with a page_responder and waits
 * until the recording page holds the answer with that id, so commands answered inline and commands
 * that run as tasks are tested the same way. Successful values are compared as JSON text,
 * rejections as plain text. Tests about waiting and order dispatch without call(), hold a lock or
 * a store shut, and look at the page in between.
 */
#include "lib/invoke.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/events.hpp"
#include "app/shared_settings.hpp"
#include "backend/session.hpp"
#include "champion_data/champion_data.hpp"
#include "commands/keys.hpp"
#include "item_data/item_data.hpp"
#include "lcu/connection_state.hpp"
#include "runtime/runtime.hpp"
#include "settings/secure_store.hpp"
#include "settings/settings.hpp"
#include "settings/settings_file.hpp"
#include "support/gated_store.hpp"
#include "support/recording_page.hpp"
#include "support/services.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::recording_page;

// Binary mode leaves line ends alone, so the text can be compared byte for byte with the
// serializer's output. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Dispatcher : public testing::Test {
 protected:
  // The test keeps its own pointers to what it registers here, so it can flip the connection flag
  // or take the save lock that the commands see.
  void SetUp() override {
    app.set_page_sink(page);
    app.manage(lcu);
    app.manage(shared);
  }
  // The stores in memory; the catalogues never loaded (their address is closed).
  static wiring::services with_store(std::shared_ptr<secure_store::credential_store> store) {
    // Static because its result initialises a member, when those declared further down do not
    // exist yet.
    wiring::services s;
    s.endpoints.ddragon = "https://127.0.0.1:1";
    // value() throws if the client cannot be made, so the test fails here and not later inside
    // some command.
    auto client = http::client::create(runtime::executor()).value();
    s.champions = champion_data::catalogue::create(s.endpoints, client);
    s.items = item_data::catalogue::create(s.endpoints, client);
    // This copy must come before the move below, or the session would be given an empty pointer.
    // Both then share one store, so a login token and the API keys lie side by side in it.
    s.session = std::make_shared<backend::session::token_store>(store);
    s.credentials = std::move(store);
    return s;
  }

  // Sends one invocation as the page would and returns its answer.
  recording_page::answer call(std::string name, json args = json::object()) {
    const auto id = next_id++;
    // The name is copied and not moved, since the responder and the failure message need it too.
    lib::dispatch(app, {name, std::move(args), lib::page_responder(app, id, name)});
    // An empty result means that no answer came. It fails the test and turns into a rejected
    // placeholder, so callers can read the answer without checking for it.
    auto a = page->wait_answer(id);
    EXPECT_TRUE(a) << name << " was not answered";
    return a.value_or(recording_page::answer{id, false, "<no answer>"});
  }

  std::filesystem::path settings_file() const { return home.path() / ".varnolol" / "settings.json"; }

  // First of the members, so it is in place before the services are built and outlives them.
  test_support::temp_home home;
  std::shared_ptr<secure_store::memory_store> store = std::make_shared<secure_store::memory_store>();
  // dispatch() is not handed these services, so they have to be installed before a command runs
  // and stay so for the whole test.
  test_support::installed_services installed{with_store(store)};
  lib::app_handle app{runtime::executor()};
  std::shared_ptr<recording_page> page = std::make_shared<recording_page>();
  std::shared_ptr<LcuConnectionState> lcu = std::make_shared<LcuConnectionState>();
  // Starts from default settings, which load_settings answers with until a save replaces them.
  std::shared_ptr<lib::SharedSettings> shared = std::make_shared<lib::SharedSettings>(settings::Settings{});
  std::uint64_t next_id = 1;
};

struct rejection {
  // Names the test, which the command could not do: several rows share a command, and GoogleTest
  // wants unique names.
  const char* label;
  const char* name;
  // JSON text, parsed when the case runs; it need not be an object, as the row with null shows.
  const char* args;
  const char* text;
};

void PrintTo(const rejection& c, std::ostream* os) { *os << c.name; }

class Rejections : public Dispatcher, public testing::WithParamInterface<rejection> {};

TEST_P(Rejections, CarryTheShellsText) {
  const auto& c = GetParam();
  auto a = call(c.name, json::parse(c.args));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, c.text);
}

// A missing key and a value of the wrong kind give different texts, and null in place of the
// arguments counts as having no keys. 3157.0 is refused although it is whole, because a number
// written with a fraction is read as floating point. A gameCount of -1 is an integer outside u32,
// so it is an invalid value and not an invalid type. The last row leaves out sha256 and still
// passes the argument checks; it fails only because no update was announced before.
INSTANTIATE_TEST_SUITE_P(
    Table, Rejections,
    testing::Values(
        rejection{"unknown", "no_such_command", "{}", "Command no_such_command not found"},
        rejection{"case_differs", "LCU_STATUS", "{}", "Command LCU_STATUS not found"},
        rejection{"case_differs_task", "Load_settings", "{}", "Command Load_settings not found"},
        rejection{"missing_key", "get_api_key", "{}", "command get_api_key missing required key account"},
        rejection{"args_not_an_object", "get_api_key", "null", "command get_api_key missing required key account"},
        rejection{"wrong_kind", "get_api_key", R"({"account":1})",
                  "invalid args `account` for command `get_api_key`: invalid type: integer `1`, expected a string"},
        rejection{"null_text", "normalize_champion_key", R"({"key":null})",
                  "invalid args `key` for command `normalize_champion_key`: invalid type: null, expected a string"},
        rejection{"second_key_missing", "set_api_key", R"({"account":"riot_key"})",
                  "command set_api_key missing required key value"},
        rejection{"players_not_a_list", "player_role_tags", R"({"players":{}})",
                  "invalid args `players` for command `player_role_tags`: invalid type: map, expected a sequence"},
        rejection{"settings_missing", "save_settings", "{}", "command save_settings missing required key settings"},
        rejection{"settings_a_string", "save_settings", R"({"settings":"x"})",
                  "invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected struct "
                  "Settings"},
        rejection{"item_id_fraction", "get_item_companions", R"({"itemId":1.5})",
                  "invalid args `itemId` for command `get_item_companions`: invalid type: floating point `1.5`, "
                  "expected i64"},
        rejection{"item_id_whole_float", "get_item_companions", R"({"itemId":3157.0})",
                  "invalid args `itemId` for command `get_item_companions`: invalid type: floating point `3157.0`, "
                  "expected i64"},
        rejection{"query_missing", "search_items", "{}", "command search_items missing required key query"},
        rejection{"settings_bad_field", "save_settings", R"({"settings":{"gameCount":-1}})",
                  "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, expected u32"},
        rejection{"email_missing", "request_login_code", "{}", "command request_login_code missing required key email"},
        rejection{"code_missing", "verify_login_code", R"({"email":"a@b.c"})",
                  "command verify_login_code missing required key code"},
        rejection{"amount_fraction", "create_checkout_url", R"({"amountKrw":5000.5})",
                  "invalid args `amountKrw` for command `create_checkout_url`: invalid type: floating point "
                  "`5000.5`, expected i64"},
        rejection{"amount_text", "create_checkout_url", R"({"amountKrw":"5000"})",
                  "invalid args `amountKrw` for command `create_checkout_url`: invalid type: string \"5000\", "
                  "expected i64"},
        rejection{"download_url_missing", "download_and_apply_update", R"({"sha256":null})",
                  "command download_and_apply_update missing required key downloadUrl"},
        rejection{"digest_a_number", "download_and_apply_update", R"({"downloadUrl":"https://a/b.deb","sha256":5})",
                  "invalid args `sha256` for command `download_and_apply_update`: invalid type: integer `5`, "
                  "expected a string"},
        rejection{"update_never_announced", "download_and_apply_update", R"({"downloadUrl":"https://a/b.deb"})",
                  "업데이트 정보가 확인되지 않았습니다."}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// A task whose body gives nothing answers null once it has ended.
TEST_F(Dispatcher, LogoutAnswersNull) {
  auto a = call("logout");  // no token: nothing is sent
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "null");
}

TEST_F(Dispatcher, SetApiKeyWithoutValueStoresNothing) {
  // The missing value is noticed before the store is touched, so no empty entry is left behind.
  call("set_api_key", {{"account", "riot_key"}});
  EXPECT_FALSE(store->read("riot_key"));
}

TEST_F(Dispatcher, KeyCommandsRoundTripAndRefuseOtherAccounts) {
  // Reading an account with no entry gives an empty string, here as JSON text with its quotes,
  // while deleting such an entry is an error.
  EXPECT_EQ(call("get_api_key", {{"account", "riot_key"}}).value, R"("")");
  EXPECT_TRUE(call("set_api_key", {{"account", "riot_key"}, {"value", "RGAPI-키"}}).ok);
  auto got = call("get_api_key", {{"account", "riot_key"}});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.value, R"("RGAPI-키")");
  EXPECT_TRUE(call("delete_api_key", {{"account", "riot_key"}}).ok);
  EXPECT_FALSE(call("delete_api_key", {{"account", "riot_key"}}).ok) << "deleting a missing key is an error";

  // The login token lies in the same store as the keys, so it is put there directly and the key
  // commands must neither show nor remove it. The last read proves that the refused delete left it
  // in place.
  ASSERT_TRUE(store->write("session_token", "secret-token"));
  auto refused = call("get_api_key", {{"account", "session_token"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, commands::refused_account_text);
  EXPECT_FALSE(call("delete_api_key", {{"account", "session_token"}}).ok);
  EXPECT_EQ(store->read("session_token").value_or(""), "secret-token");
}

TEST_F(Dispatcher, AuthStatusTellsOnlyWhetherATokenExists) {
  EXPECT_EQ(call("auth_status").value, "false");
  ASSERT_TRUE(backend::session::save_session_token("secret-token"));
  auto a = call("auth_status");
  EXPECT_EQ(a.value, "true");
  // The answer is a bare true, and the token's text must not turn up in an event either.
  for (const auto& e : page->events()) EXPECT_EQ(e.payload.find("secret-token"), std::string::npos);
}

// The credential store behind a keyring that keeps its callers waiting (a
// locked one asks for its password, one that hangs for the bus's time-out).
class WaitingKeyring : public Dispatcher {
 protected:
  // Sends one invocation as the page would, without waiting for its answer.
  std::uint64_t send(std::string name, json args = json::object()) {
    const auto id = next_id++;
    lib::dispatch(app, {name, std::move(args), lib::page_responder(app, id, name)});
    return id;
  }

  std::shared_ptr<test_support::gated_store> keyring = std::make_shared<test_support::gated_store>();
  // Built after the base class's members, so these services are installed on top of the in-memory
  // ones and go away before them.
  test_support::installed_services waiting{with_store(keyring)};
};

// The key commands never hold up the thread the page's calls arrive on:
// other commands are answered meanwhile; the read of the login already under
// way answers the page's question too; once the store answers, the page's
// answers come in the order it sent them, each as it would have been.
TEST_F(WaitingKeyring, KeyCommandsWaitOffTheCallingThreadAndAnswerInTheOrderSent) {
  // Done while the store is still open; it is the first entry in the list of calls checked at the
  // end.
  ASSERT_TRUE(keyring->write("riot_key", "old"));
  keyring->close(10s);
  // std::launch::async forces a thread of its own. The read blocks on the closed store, and a
  // deferred one would not even start until get().
  auto start_up_read = std::async(std::launch::async, [] { return backend::session::get_session_token(); });
  // The two calls are the write above and this read. Waiting for the read to arrive makes sure it
  // is under way when auth_status asks the same question.
  ASSERT_TRUE(keyring->wait_for_calls(2));

  const auto sent = std::chrono::steady_clock::now();
  // The elements of a braced list are evaluated from left to right, so the ids rise in the order
  // the calls are sent.
  std::vector<std::uint64_t> ids = {
      send("auth_status"),
      send("get_api_key", {{"account", "anthropic_key"}}),
      send("set_api_key", {{"account", "riot_key"}, {"value", "new"}}),
      send("get_api_key", {{"account", "riot_key"}}),
      send("delete_api_key", {{"account", "humelo_key"}}),
      send("get_api_key", {{"account", "session_token"}}),
  };
  // The store is still closed, so a send that used it on this thread would be stuck; the limit is
  // below the 10 seconds given to close().
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s) << "the calls waited for the store";
  EXPECT_TRUE(call("get_default_prompts").ok);
  // The one answer is that of get_default_prompts, which overtook the six calls sent before it.
  EXPECT_EQ(page->answers().size(), 1u) << "a key command was answered before the store answered";

  keyring->open();
  EXPECT_EQ(start_up_read.get(), std::nullopt);
  // Answers come in the order sent, so once the last is in, the other five are too.
  ASSERT_TRUE(page->wait_answer(ids.back()));
  std::vector<std::pair<std::uint64_t, std::string>> answers;
  // The prefix puts success or failure into the text, so one comparison covers id, outcome and
  // value.
  for (const auto& a : page->answers()) answers.emplace_back(a.id, (a.ok ? "" : "rejected: ") + a.value);
  answers.erase(answers.begin());  // get_default_prompts
  // ids[3] must read "new", the value ids[2] has just written, and not "old", which holds only if
  // the calls run in the order sent. ids[4] removes an entry that was never written and gets the
  // store's own error.
  EXPECT_EQ(answers, (std::vector<std::pair<std::uint64_t, std::string>>{
                         {ids[0], "false"},
                         {ids[1], R"("")"},
                         {ids[2], "null"},
                         {ids[3], R"("new")"},
                         {ids[4], "rejected: No matching entry found in secure storage"},
                         {ids[5], "rejected: " + std::string(commands::refused_account_text)},
                     }));
  // The write at the top, the shared read of the login and four key commands make six calls. The
  // question about session_token is missing from the list because it is refused before the store
  // is asked.
  EXPECT_EQ(keyring->calls(), (std::vector<std::string>{"write riot_key", "read session_token", "read anthropic_key",
                                                        "write riot_key", "read riot_key", "remove humelo_key"}))
      << "one read of the login serves both questions";
}

TEST_F(Dispatcher, LcuStatusFollowsTheConnectionFlag) {
  EXPECT_EQ(call("lcu_status").value, "false");
  // The command looks at the same object the test holds, so the change shows on the next call
  // without an event.
  lcu->connected = true;
  EXPECT_EQ(call("lcu_status").value, "true");
}

TEST_F(Dispatcher, ImmediateCommandsAnswerInlineInArrivalOrder) {
  const char* names[] = {"get_default_prompts", "lcu_status", "normalize_champion_key"};
  // The counter serves as the id and as the number of answers expected so far. The answers are
  // read without waiting, so a command that finished later in a task would fail the count.
  for (std::uint64_t id = 1; const char* name : names) {
    // Only this command needs an argument; without its key it would be rejected.
    json args = std::string_view(name) == "normalize_champion_key" ? json{{"key", "ahri"}} : json::object();
    lib::dispatch(app, {name, args, lib::page_responder(app, id, name)});
    auto answers = page->answers();
    ASSERT_EQ(answers.size(), id) << name << " must be answered before dispatch returns";
    EXPECT_EQ(answers.back().id, id);
    ++id;
  }
  auto prompts = json::parse(page->answers()[0].value);
  EXPECT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts.at("mode1"), settings::default_prompts().at("mode1"));
}

TEST_F(Dispatcher, ATaskCommandIsNotHeldBehindAnotherThatWaits) {
  // With the lock in the test's hands the save is certain to wait, whatever the timing of the
  // threads.
  auto held = shared->save_lock().try_lock();  // the save will wait for this
  ASSERT_TRUE(held);
  settings::Settings next;
  next.gameCount = 10;
  // Not sent through call(), which would wait for an answer that cannot come while the lock is
  // held. Id 1000 stays clear of those next_id gives out.
  lib::dispatch(app, {"save_settings",
                      {{"settings", json::parse(next.serialize_compact())}},
                      lib::page_responder(app, 1000, "save_settings")});
  auto load = call("load_settings");
  EXPECT_TRUE(load.ok);
  // An answer within these 50 ms would mean that the save went ahead without the lock.
  EXPECT_FALSE(page->wait_answer(1000, 50ms)) << "the save still waits";
  held->release();
  auto saved = page->wait_answer(1000);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->ok) << saved->value;
}

TEST_F(Dispatcher, SaveSettingsWritesReplacesAndAnnounces) {
  // Atomic because the save runs as a task, so the listener may be called on another thread.
  std::atomic<int> heard = 0;
  app.on<lib::SettingsUpdated>([&](const lib::SettingsUpdated& e) {
    EXPECT_EQ(e.serialize(), "null");
    ++heard;
  });
  settings::Settings next;
  next.gameCount = 20;
  next.region = "euw";
  json arg = json::parse(next.serialize_compact());
  // An unknown key is accepted and dropped: file and memory are compared below with next, which
  // does not have it.
  arg["unknownKey"] = true;
  auto a = call("save_settings", {{"settings", arg}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "null");
  // The file gets the pretty form and load_settings answers with the compact one, both from the
  // same settings.
  EXPECT_EQ(read_file(settings_file()), next.serialize_pretty());
  EXPECT_EQ(call("load_settings").value, next.serialize_compact());
  // Nothing waits for the event here, so it must have been announced by the time the commands have
  // answered.
  EXPECT_EQ(heard, 1);
  ASSERT_FALSE(page->events().empty());
  EXPECT_EQ(page->events().back().name, "settings-updated");
}

TEST_F(Dispatcher, ARefusedSaveChangesNothing) {
  settings::Settings next;
  // A prompt of nothing but white space counts as empty.
  next.prompts["mode4"] = " \n\t";
  auto before = call("load_settings").value;
  auto a = call("save_settings", {{"settings", json::parse(next.serialize_compact())}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "프롬프트는 비워둘 수 없습니다. 각 모드의 프롬프트를 입력하거나 기본값으로 초기화하세요.");
  // The home starts without this file, so its absence shows that the refusal came before any
  // write.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(call("load_settings").value, before);
  EXPECT_TRUE(page->events().empty());
}

TEST_F(Dispatcher, OverlappingSavesLeaveFileAndMemoryAlike) {
  std::vector<std::uint64_t> ids;
  // Eight saves with game counts 1 to 8 are sent without waiting for one another. Which of them
  // ends up last is left open; the file and the memory only have to agree on it. Ids 101 to 108
  // stay clear of next_id.
  for (std::uint32_t n = 1; n <= 8; ++n) {
    settings::Settings next;
    next.gameCount = n;
    lib::dispatch(app, {"save_settings",
                        {{"settings", json::parse(next.serialize_compact())}},
                        lib::page_responder(app, 100 + n, "save_settings")});
    ids.push_back(100 + n);
  }
  // With a save still under way, memory and file could be read on either side of it and differ.
  for (auto id : ids) ASSERT_TRUE(page->wait_answer(id));
  auto memory = call("load_settings").value;
  // The file is in the pretty form, so it is read back into settings and written out compact
  // before the two are compared.
  auto file = settings::Settings::read_value(json::parse(read_file(settings_file())));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->serialize_compact(), memory);
}

}  // namespace
