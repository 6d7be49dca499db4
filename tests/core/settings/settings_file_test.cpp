/*
 * Tests loading and saving the settings file against a real folder under a temporary home. Loading
 * returns a usable record in each case tested here: it creates a missing file, migrates and
 * rewrites an older one, and falls back to the defaults without touching a file it cannot read or
 * parse. Saving refuses blank prompts, creates missing folders, and must replace the file whole
 * even if the process is killed. Most tests write raw bytes, call load or save, and compare the
 * bytes on disk afterwards. The tables of cases give each input with its expected effect on the
 * file.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "settings/settings_file.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using settings::json;
using settings::Settings;

// An empty optional means that the file could not be opened, which keeps a missing file apart from
// an empty one.
std::optional<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the test goes on to load them.
  std::ofstream(p, std::ios::binary) << bytes;
}

class SettingsFile : public testing::Test {
 protected:
  // Spelled out here, not taken from the settings code, so that a change of folder or file name
  // there shows up as a failure.
  fs::path file() const { return home_.path() / ".varnolol" / "settings.json"; }
  test_support::temp_home home_;
};

// ---- load ----

enum class outcome { left_alone, rewritten, created };

// One input with the expected fate of the file and an optional check of the record. An absent
// content differs from an empty string: the first has no file and gets one created, the second has
// an empty file that is left alone.
struct load_case {
  const char* name;
  std::optional<std::string> content;  // none: no file
  outcome file;
  std::function<void(const Settings&)> check;
};

// GoogleTest calls this to describe a parameter in its output. Without it the struct would be
// printed as raw bytes.
void PrintTo(const load_case& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public SettingsFile, public testing::WithParamInterface<load_case> {};

TEST_P(SettingsLoad, GivesTheRecordAndTouchesTheFileOnlyWhenDue) {
  const auto& c = GetParam();
  if (c.content) write_bytes(file(), *c.content);
  const Settings s = settings::load();
  if (c.check) c.check(s);
  const auto after = read_bytes(file());
  switch (c.file) {
    case outcome::left_alone:
      ASSERT_TRUE(after);
      // Compared byte for byte, so even a harmless reformatting of the file counts as a change.
      // The case without a file expects creation, so content is present here.
      EXPECT_EQ(*after, *c.content);
      break;
    case outcome::created:
    case outcome::rewritten: {
      ASSERT_TRUE(after);
      // The file must hold exactly the record that load returned, so memory and disk agree after a
      // migration or repair.
      EXPECT_EQ(*after, s.serialize_pretty());
      auto written = json::parse(*after);
      // The full record is written, even when the input held a single key such as gameCount.
      EXPECT_EQ(written.size(), 35u);
      EXPECT_GE(written["settingsVersion"].get<unsigned>(), 7u);
      break;
    }
  }
}

auto defaults = [](const Settings& s) { EXPECT_EQ(s, Settings::defaults()); };

// Checks what every migrated record ends with.
void expect_migrated(const Settings& s) {
  // The old layout starts with another provider and a speed of 0.8, so for those cases these
  // values show that the last migration step overwrote them.
  EXPECT_EQ(s.settingsVersion, 7u);
  EXPECT_EQ(s.prompts, settings::default_prompts());
  EXPECT_EQ(s.ttsProvider, "elevenlabs");
  EXPECT_EQ(s.elevenlabsVoiceId, "1W00IGEmNmwmsDeYy7ag");
  EXPECT_EQ(s.ttsSpeed, 1.0f);
}

// The object is left open on purpose. Each case appends a version and the closing brace, so the
// same data can start at version 1 or at version 6.
const std::string old_layout =
    R"({"gameCount":10,"ttsProvider":"humelo","ttsSpeed":0.8,"humeloVoice":"다른목소리","humeloEmotion":"calm",)"
    R"("alertRoaming":false,"alertRoamingScope":"team","prompts":{"mode1":"내 프롬프트","extra":"x"},)"
    R"("itemAlertRules":[])";

// The last argument builds the test names from the name field, so the names have to be unique and
// free of spaces. Inputs that do not parse, or that hold a wrong type, give the defaults as a
// whole and not a partly filled record.
INSTANTIATE_TEST_SUITE_P(
    Matrix, SettingsLoad,
    testing::Values(
        load_case{"no_file", std::nullopt, outcome::created, defaults},
        load_case{"empty_file", "", outcome::left_alone, defaults},
        load_case{"byte_order_mark", "\xEF\xBB\xBF{\"settingsVersion\":7,\"gameCount\":10}", outcome::left_alone,
                  defaults},
        load_case{"trailing_text", R"({"settingsVersion":7,"gameCount":10} x)", outcome::left_alone, defaults},
        load_case{"not_utf8", "{\"settingsVersion\":7,\"region\":\"\xff\"}", outcome::left_alone, defaults},
        load_case{"top_level_string", R"("settings")", outcome::left_alone, defaults},
        load_case{"v7_partial_kept_as_is", R"({"settingsVersion":7,"gameCount":10})", outcome::left_alone,
                  [](const Settings& s) {
                    // At the current version, keys missing from the file are filled in memory
                    // only. The short file stays as it was.
                    Settings expected;
                    expected.gameCount = 10;
                    EXPECT_EQ(s, expected);
                  }},
        load_case{"trailing_white_space", "{\"settingsVersion\":7,\"gameCount\":10}\n\t \r\n", outcome::left_alone,
                  [](const Settings& s) { EXPECT_EQ(s.gameCount, 10u); }},
        load_case{"v0_migrated", R"({"gameCount":10})", outcome::rewritten,
                  [](const Settings& s) {
                    // A file without a version is treated as older than the current one, so it is
                    // migrated and stamped with 7. Its own gameCount survives.
                    expect_migrated(s);
                    EXPECT_EQ(s.gameCount, 10u);
                  }},
        load_case{"v1_migrated_from_the_start", old_layout + R"(,"settingsVersion":1})", outcome::rewritten,
                  [](const Settings& s) {
                    expect_migrated(s);
                    EXPECT_EQ(s.gameCount, 10u);
                    // From version 1 the earlier steps run too, so the stored voice, emotion,
                    // roaming alert and scope are replaced, and the empty rule list becomes the
                    // default one.
                    EXPECT_EQ(s.humeloVoice, "핑크캣");
                    EXPECT_EQ(s.humeloEmotion, "neutral");
                    EXPECT_TRUE(s.alertRoaming);
                    EXPECT_EQ(s.alertRoamingScope, "utility");
                    EXPECT_EQ(s.itemAlertRules, settings::default_item_rules());
                  }},
        load_case{"v6_only_last_step", old_layout + R"(,"settingsVersion":6})", outcome::rewritten,
                  [](const Settings& s) {
                    expect_migrated(s);
                    // From version 6 only the final step applies. It replaces the prompts, which
                    // drops the extra entry, but the custom voice, the disabled roaming alert and
                    // the empty rule list stay as stored.
                    EXPECT_EQ(s.prompts.count("extra"), 0u);
                    EXPECT_EQ(s.humeloVoice, "다른목소리");
                    EXPECT_FALSE(s.alertRoaming);
                    EXPECT_TRUE(s.itemAlertRules.empty());
                  }},
        load_case{"v7_empty_rules_stay_empty", R"({"settingsVersion":7,"itemAlertRules":[]})", outcome::left_alone,
                  [](const Settings& s) { EXPECT_TRUE(s.itemAlertRules.empty()); }},
        load_case{"v9_not_migrated", R"({"settingsVersion":9,"ttsProvider":"humelo"})", outcome::left_alone,
                  [](const Settings& s) {
                    // A version above 7 is kept as read: its number is not lowered, and its
                    // provider is not reset as a migration would do.
                    EXPECT_EQ(s.settingsVersion, 9u);
                    EXPECT_EQ(s.ttsProvider, "humelo");
                  }},
        load_case{"v7_missing_prompt_merged", R"({"settingsVersion":7,"prompts":{"mode1":"하나","mode4":"넷"}})",
                  outcome::left_alone,
                  [](const Settings& s) {
                    // An absent prompt is filled from the defaults in memory, and the stored one
                    // is kept. This does not count as a repair, so the file is not rewritten.
                    EXPECT_EQ(s.prompts.at("mode1"), "하나");
                    EXPECT_EQ(s.prompts.at("mode2"), settings::default_prompts()["mode2"]);
                  }},
        load_case{"v7_blank_prompt_repaired",
                  "{\"settingsVersion\":7,\"prompts\":{\"mode1\":\"하나\",\"mode2\":\" \\u3000\\n\"}}",
                  outcome::rewritten,
                  [](const Settings& s) {
                    // Unlike an absent prompt, a stored blank one is replaced on disk as well. An
                    // ideographic space between a plain space and a newline still counts as blank.
                    EXPECT_EQ(s.prompts.at("mode1"), "하나");
                    EXPECT_EQ(s.prompts.at("mode2"), settings::default_prompts()["mode2"]);
                  }},
        load_case{"v7_modes_merged", R"({"settingsVersion":7,"modes":{"mode2":true}})", outcome::left_alone,
                  [](const Settings& s) {
                    // Only mode2 is in the file. The other two values come from the defaults, so a
                    // partial object does not reset its siblings.
                    EXPECT_EQ(s.modes, (settings::Modes{true, true, false}));
                  }},
        load_case{"null_value", R"({"settingsVersion":7,"region":null})", outcome::left_alone, defaults},
        load_case{"null_value_old_version", R"({"region":null})", outcome::left_alone, defaults},
        load_case{"string_count", R"({"gameCount":"5"})", outcome::left_alone, defaults},
        load_case{"negative_count", R"({"settingsVersion":7,"gameCount":-5})", outcome::left_alone, defaults},
        load_case{"unknown_key_ignored", R"({"settingsVersion":7,"theme":"dark"})", outcome::left_alone, defaults},
        load_case{"repeated_key_last_wins", R"({"settingsVersion":7,"gameCount":3,"gameCount":20})",
                  outcome::left_alone, [](const Settings& s) { EXPECT_EQ(s.gameCount, 20u); }},
        load_case{"array_by_position", R"(["direct_key"])", outcome::rewritten,
                  [](const Settings& s) {
                    // An array is read by position, so its single element fills the first field.
                    // No version is given, so the record is migrated and the file rewritten as an
                    // object.
                    EXPECT_EQ(s.aiBackendMode, "direct_key");
                    expect_migrated(s);
                  }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsFile, UnknownKeysVanishAtTheNextSave) {
  write_bytes(file(), R"({"settingsVersion":7,"theme":"dark"})");
  // Loading ignores the unknown key but leaves it in the file. Only the save below removes it, by
  // writing the known fields alone.
  auto s = settings::load();
  ASSERT_TRUE(settings::save(s));
  EXPECT_EQ(read_bytes(file()), Settings::defaults().serialize_pretty());
}

TEST_F(SettingsFile, FileThatCannotBeStatIsNeverReplaced) {
  // A link loop: the file is there but cannot be examined.
  fs::create_directories(file().parent_path());
  // The link names itself within its own folder, so following it never reaches a file. If load
  // took this for a missing file and wrote a new one, the link would be gone.
  fs::create_symlink("settings.json", file());
  EXPECT_EQ(settings::load(), Settings::defaults());
  EXPECT_TRUE(fs::is_symlink(file()));

  // A regular file where the folder should be.
  fs::remove_all(file().parent_path());
  // The path below this file cannot exist, and creating the folder would first mean removing the
  // file, which load must not do.
  write_bytes(home_.path() / ".varnolol", "not a folder");
  EXPECT_EQ(settings::load(), Settings::defaults());
  EXPECT_EQ(read_bytes(home_.path() / ".varnolol"), "not a folder");
}

// Something that exists where the file should be but cannot be read as one:
// the defaults are used, nothing blocks, and the thing is left as it was.
struct unreadable_case {
  // The first function puts the obstacle at the settings path. The second checks afterwards that
  // it is still the same kind of thing.
  const char* name;
  std::function<void(const fs::path&)> make;
  std::function<bool(const fs::path&)> still_there;
};

void PrintTo(const unreadable_case& c, std::ostream* os) { *os << c.name; }

class SettingsUnreadable : public SettingsFile, public testing::WithParamInterface<unreadable_case> {};

TEST_P(SettingsUnreadable, GivesTheDefaultsWithoutBlockingAndLeavesItAlone) {
  const auto& c = GetParam();
  fs::create_directories(file().parent_path());
  c.make(file());
  // A load that blocked (on a FIFO without a writer) would never come back.
  auto loading = std::async(std::launch::async, [] { return settings::load(); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The future from std::async waits for its thread when destroyed, so a blocked load has to be
    // freed before the failure returns, or the test itself would hang.
    std::ofstream release(file());  // a writer lets a blocked open of the FIFO go on
    FAIL() << "the load blocked";
  }
  EXPECT_EQ(loading.get(), Settings::defaults());
  EXPECT_TRUE(c.still_there(file()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsUnreadable,
    testing::Values(
        unreadable_case{"directory",
                        [](const fs::path& p) {
                          // The folder gets a file of its own, so the check also notices a load
                          // that emptied or recreated the folder.
                          fs::create_directory(p);
                          write_bytes(p / "inside", "kept");
                        },
                        [](const fs::path& p) { return fs::is_directory(p) && read_bytes(p / "inside") == "kept"; }},
        unreadable_case{"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                        [](const fs::path& p) { return fs::is_fifo(p); }},
        // Reading this process's memory from address 0 fails with an I/O error.
        unreadable_case{"read_error", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
                        [](const fs::path& p) { return fs::read_symlink(p) == "/proc/self/mem"; }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsFile, EmptyHomeMeansTheCurrentFolder) {
  const auto cwd = fs::current_path();
  // The resulting path is relative, so the test moves into the temporary home first. Otherwise
  // load would create the file wherever the tests were started.
  fs::current_path(home_.path());
  // HOME is set but empty, which is not the same as unset: the name is then used without any
  // prefix.
  setenv("HOME", "", 1);
  EXPECT_EQ(settings::settings_dir(), fs::path(".varnolol"));
  (void)settings::load();
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(home_.path() / ".varnolol" / "settings.json"));
}

TEST_F(SettingsFile, FolderFollowsHomeThenUserProfile) {
  EXPECT_EQ(settings::settings_dir(), home_.path() / ".varnolol");
  unsetenv("HOME");
  setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(settings::settings_dir(), fs::path("/profile/.varnolol"));
  unsetenv("USERPROFILE");
  // With neither variable set, the folder is taken from a dot. Paths compare element by element,
  // so this differs from the bare name that an empty HOME gives.
  EXPECT_EQ(settings::settings_dir(), fs::path("./.varnolol"));
}

// ---- save ----

struct blank_case {
  // The function changes the prompts of an otherwise valid record, so the refusal can be traced to
  // that one change.
  const char* name;
  std::function<void(settings::PromptMap&)> change;
};

void PrintTo(const blank_case& c, std::ostream* os) { *os << c.name; }

class SettingsSaveRefusal : public SettingsFile, public testing::WithParamInterface<blank_case> {};

TEST_P(SettingsSaveRefusal, RefusesBlankPromptsAndWritesNothing) {
  // Puts a valid file in place first, so that there is something a refused save could damage.
  ASSERT_TRUE(settings::save(Settings::defaults()));
  const auto before = read_bytes(file());
  Settings s;
  // Makes the record differ from the saved one in another field as well, so that a write despite
  // the refusal would change the bytes.
  s.gameCount = 20;
  GetParam().change(s.prompts);
  auto r = settings::save(s);
  ASSERT_FALSE(r);
  // The whole message is compared, so rewording it in the settings code means changing it here
  // too.
  EXPECT_EQ(r.error(), "프롬프트는 비워둘 수 없습니다. 각 모드의 프롬프트를 입력하거나 기본값으로 초기화하세요.");
  EXPECT_EQ(read_bytes(file()), before);
}

// A prompt counts as blank when it is absent or holds nothing but white space, including
// ideographic and no-break spaces. Blanking one mode is enough to refuse the whole save.
INSTANTIATE_TEST_SUITE_P(Prompts, SettingsSaveRefusal,
                         testing::Values(blank_case{"missing_mode4", [](auto& p) { p.erase("mode4"); }},
                                         blank_case{"mode1_white_space", [](auto& p) { p["mode1"] = "\n\t "; }},
                                         blank_case{"mode2_ideographic_space",
                                                    [](auto& p) { p["mode2"] = "\u3000\u00a0"; }},
                                         blank_case{"empty_map", [](auto& p) { p.clear(); }}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsFile, SaveCreatesMissingParentsAndWritesThePrettyText) {
  const auto nested = home_.path() / "a" / "b";
  // None of the folders a, b and the settings folder exist yet, so the save has to create all
  // three levels.
  setenv("HOME", nested.c_str(), 1);
  Settings s;
  // A prompt under a name other than the modes is accepted and written, unlike a missing mode,
  // which is refused.
  s.prompts["note"] = "기타";
  ASSERT_TRUE(settings::save(s));
  EXPECT_EQ(read_bytes(nested / ".varnolol" / "settings.json"), s.serialize_pretty());
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(nested / ".varnolol"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, SaveReportsTheSystemErrorWhenTheFolderCannotBeMade) {
  write_bytes(home_.path() / ".varnolol", "not a folder");
  auto r = settings::save(Settings::defaults());
  ASSERT_FALSE(r);
  // Only the presence of a message is checked, because its wording comes from the system.
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(read_bytes(home_.path() / ".varnolol"), "not a folder");
}

TEST_F(SettingsFile, KilledSaveLeavesTheOldOrTheNewFileNeverATornOne) {
  // The two records differ greatly in length, one being over 200,000 bytes, so a mixture or a
  // cut-off text would match neither.
  Settings a;
  Settings b;
  b.gameCount = 20;
  b.customInstructions = std::string(200'000, 'x');  // long enough for a kill to land mid-write
  const auto text_a = a.serialize_pretty();
  const auto text_b = b.serialize_pretty();
  // A complete file exists before the first kill, so a missing file in a later round means that a
  // save removed it.
  ASSERT_TRUE(settings::save(a));

  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The loop has no exit, so the child cannot fall through into the test code of the parent. It
    // starts with b and then alternates, so the file's content keeps changing until the kill.
    if (child == 0) {
      // Only plain blocking calls here: no threads of the parent exist in the child.
      for (int i = 0;; ++i) (void)settings::save(i % 2 ? a : b);
    }
    // The delay grows from 5 ms in round 0 to 82 ms in round 11, so that the kills hit different
    // points of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting for the child ensures that it is gone and no longer writing when the file is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Death by signal shows that the child was still in its loop and had not ended by itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto now = read_bytes(file());
    ASSERT_TRUE(now);
    ASSERT_TRUE(*now == text_a || *now == text_b) << "round " << round << ": " << now->size() << " bytes";
    // The next load must also work after the kill and return the record that matches the surviving
    // text.
    EXPECT_EQ(settings::load(), *now == text_a ? a : b);
  }
}

}  // namespace
