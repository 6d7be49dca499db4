/*
 * Checks the search for the League client's lockfile against real folders in a temporary directory
 * and a process list fixed by the test. A test makes its folders, puts their paths into process
 * arguments as the install option, and passes processes and fallback paths to lcu::find_lockfile,
 * which gives the path of a lockfile or nothing. The fallback paths serve when no process argument
 * leads to a lockfile. The list of fallback paths is checked apart, as plain data, with and
 * without a home folder.
 */
#include "lcu/discovery.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

class fixed_processes : public seams::process_list {
 public:
  explicit fixed_processes(std::vector<seams::process_info> p) : p_(std::move(p)) {}
  std::vector<seams::process_info> snapshot(std::string_view name_part) const override {
    std::vector<seams::process_info> out;
    // Keeps the order of the given list, which the snapshot-order test relies on. The match is a
    // case-sensitive substring test, so "xLeagueClientUxRender" contains "LeagueClientUx" and
    // "leagueclientux" does not.
    for (const auto& p : p_)
      if (p.name.find(name_part) != std::string::npos) out.push_back(p);
    return out;
  }

 private:
  std::vector<seams::process_info> p_;
};

class lockfile_search : public ::testing::Test {
 protected:
  // Links are removed as links, not followed, so the symlink test needs no cleanup of its own.
  void TearDown() override { fs::remove_all(root_); }

  // A folder, with a lockfile in it when `with_lockfile`.
  fs::path folder(const std::string& name, bool with_lockfile) {
    const auto dir = root_ / name;
    fs::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is returned.
    if (with_lockfile) std::ofstream(dir / "lockfile") << "LeagueClient:1:80:pw:https";
    return dir;
  }

  std::optional<fs::path> find(std::vector<seams::process_info> processes, std::vector<fs::path> fallbacks = {}) {
    return lcu::find_lockfile(fixed_processes(std::move(processes)), fallbacks);
  }

  static std::string install(const fs::path& dir) { return "--install-directory=" + dir.string(); }

  fs::path root_ = test_support::make_temp_dir("lcu-search-");
};

TEST_F(lockfile_search, takes_the_install_folder_of_a_league_process) {
  const auto dir = folder("League of Legends", true);
  // The option is the third of four arguments: its position must not matter.
  EXPECT_EQ(find({{"LeagueClientUx", {"/opt/LeagueClientUx", "--app-port=1", install(dir), "--x"}}}), dir / "lockfile");
  // Any name that contains it; the test is case-sensitive.
  EXPECT_EQ(find({{"xLeagueClientUxRender", {install(dir)}}}), dir / "lockfile");
  EXPECT_EQ(find({{"leagueclientux", {install(dir)}}}), std::nullopt);
  // Shorter than the name looked for, so it cannot contain it. No fallbacks are given, so a
  // process that does not match leaves nothing.
  EXPECT_EQ(find({{"LeagueClient", {install(dir)}}}), std::nullopt);
  // The option must be spelt out with its '='.
  EXPECT_EQ(find({{"LeagueClientUx", {"--install-directory", dir.string()}}}), std::nullopt);
}

TEST_F(lockfile_search, strips_quotes_around_the_folder_only) {
  const auto dir = folder("Riot \"Games\" x", true);
  // Where a search that dropped the inner quotes too would look: a lockfile
  // there must not be taken.
  folder("Riot Games x", true);
  // What is left of the name when just the first of its two inner quotes is dropped.
  folder("Riot Games\" x", true);
  EXPECT_EQ(find({{"LeagueClientUx", {"--install-directory=\"" + dir.string() + "\""}}}), dir / "lockfile");
  // Two quotes before the folder and three after it: whole runs are stripped, and they need not
  // pair up.
  EXPECT_EQ(find({{"LeagueClientUx", {"--install-directory=\"\"" + dir.string() + "\"\"\""}}}), dir / "lockfile");
  // Quotes inside the name stay also when none surround it.
  EXPECT_EQ(find({{"LeagueClientUx", {install(dir)}}}), dir / "lockfile");
}

TEST_F(lockfile_search, goes_on_past_folders_without_a_lockfile_in_snapshot_order) {
  const auto empty = folder("empty", false);
  const auto first = folder("first", true);
  const auto second = folder("second", true);
  // Later arguments of the same process, then later processes.
  EXPECT_EQ(find({{"LeagueClientUx", {install(empty), install(first)}}}), first / "lockfile");
  // "second" is found although "first" sorts before it and exists too: its process comes earlier
  // in the list.
  EXPECT_EQ(find({{"LeagueClientUx", {install(empty)}},
                  {"bash", {install(second)}},
                  {"LeagueClientUx", {install(second)}},
                  {"LeagueClientUx", {install(first)}}}),
            second / "lockfile");
}

TEST_F(lockfile_search, falls_back_to_the_fixed_paths_in_order) {
  const auto empty = folder("empty", false);
  const auto a = folder("a", true);
  const auto b = folder("b", true);
  // The process leads to a folder without a lockfile, so the fallbacks are tried: the first is
  // missing, and b is taken before a because it is listed earlier.
  EXPECT_EQ(find({{"LeagueClientUx", {install(empty)}}}, {empty / "lockfile", b / "lockfile", a / "lockfile"}),
            b / "lockfile");
  EXPECT_EQ(find({}, {empty / "lockfile"}), std::nullopt);
}

TEST_F(lockfile_search, a_path_exists_when_it_answers_a_metadata_query) {
  const auto real = folder("real", true);
  const auto linked = folder("linked", false);
  fs::create_symlink(real / "lockfile", linked / "lockfile");
  // The result is the path of the link itself, not the file it points to.
  EXPECT_EQ(find({{"LeagueClientUx", {install(linked)}}}), linked / "lockfile");

  // A dangling link does not; a folder named lockfile does (its kind is not
  // looked at).
  const auto dangling = folder("dangling", false);
  fs::create_symlink(root_ / "nowhere", dangling / "lockfile");
  EXPECT_EQ(find({{"LeagueClientUx", {install(dangling)}}}), std::nullopt);
  const auto odd = folder("odd", false);
  fs::create_directory(odd / "lockfile");
  EXPECT_EQ(find({{"LeagueClientUx", {install(odd)}}}), odd / "lockfile");
}

TEST(lockfile_fallbacks, lists_the_home_paths_only_with_a_home) {
  const std::vector<fs::path> without_home{
      "C:/Riot Games/League of Legends/lockfile",
      "D:/Riot Games/League of Legends/lockfile",
      "C:/Program Files/Riot Games/League of Legends/lockfile",
      "/Applications/League of Legends.app/Contents/LoL/lockfile",
  };
  EXPECT_EQ(lcu::fallback_lockfiles(nullptr), without_home);

  const std::vector<fs::path> with_home{
      "C:/Riot Games/League of Legends/lockfile",
      "D:/Riot Games/League of Legends/lockfile",
      "C:/Program Files/Riot Games/League of Legends/lockfile",
      "/home/p/Library/Application Support/Riot Games/League of Legends/lockfile",
      "/home/p/Applications/League of Legends.app/Contents/LoL/lockfile",
      "/Applications/League of Legends.app/Contents/LoL/lockfile",
  };
  // The home paths go in before "/Applications", not at the end; the order counts because the
  // search takes the first path that exists.
  EXPECT_EQ(lcu::fallback_lockfiles("/home/p"), with_home);
}

}  // namespace
