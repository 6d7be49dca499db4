// The /proc process list, and the lockfile search over it.

#include "process_list.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lcu/discovery.hpp"
#include "support/named_process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

TEST(proc_process_list, lists_the_processes_asked_for_with_their_arguments) {
  const test_support::named_process league("LeagueClientUx", {"--install-directory=/a b/\"c\"", "", "--x=한국어"});
  const auto list = platform::make_proc_process_list();
  const auto found = list->snapshot("ientU");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "LeagueClientUx");
  ASSERT_EQ(found[0].arguments.size(), 4u);
  EXPECT_TRUE(found[0].arguments[0].ends_with("/LeagueClientUx"));
  EXPECT_EQ(found[0].arguments[1], "--install-directory=/a b/\"c\"");
  EXPECT_EQ(found[0].arguments[2], "");
  EXPECT_EQ(found[0].arguments[3], "--x=한국어");

  // All of them, this one included.
  const auto all = list->snapshot({});
  EXPECT_TRUE(
      std::any_of(all.begin(), all.end(), [](const seams::process_info& p) { return p.name == "process_list_te"; }));
}

TEST(proc_process_list, names_are_cut_to_fifteen_bytes_as_the_kernel_keeps_them) {
  const test_support::named_process long_name("LeagueClientUxRender", {});
  const auto found = platform::make_proc_process_list()->snapshot("LeagueClientUx");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "LeagueClientUxR");
}

TEST(proc_process_list, the_search_finds_the_lockfile_of_a_running_client) {
  const auto install = test_support::make_temp_dir("League of Legends-");
  std::ofstream(install / "lockfile") << "LeagueClient:1:2999:pw:https";
  const test_support::named_process league("LeagueClientUx",
                                           {"--app-port=1", "--install-directory=\"" + install.string() + "\""});
  const auto list = platform::make_proc_process_list();
  EXPECT_EQ(lcu::find_lockfile(*list, {}), install / "lockfile");
  fs::remove_all(install);
}

}  // namespace
