// The /proc process list, and the lockfile search over it.

#include "process_list.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lcu/discovery.hpp"
#include "support/named_process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

// The system's process list seen through a filter: only the processes of
// these stand-ins, whatever else runs on the machine (another run of the
// tests, a real League client).
class started_here : public seams::process_list {
 public:
  explicit started_here(std::vector<const test_support::named_process*> mine) : mine_(std::move(mine)) {}

  std::vector<seams::process_info> snapshot(std::string_view name_part) const override {
    std::vector<seams::process_info> out;
    for (auto& p : system_->snapshot(name_part))
      if (!p.arguments.empty() && std::any_of(mine_.begin(), mine_.end(), [&](const auto* m) {
            return p.arguments[0] == m->program().string();
          }))
        out.push_back(std::move(p));
    return out;
  }

 private:
  std::shared_ptr<const seams::process_list> system_ = platform::make_proc_process_list();
  std::vector<const test_support::named_process*> mine_;
};

TEST(proc_process_list, lists_the_processes_asked_for_with_their_arguments) {
  const test_support::named_process league("LeagueClientUx", {"--install-directory=/a b/\"c\"", "", "--x=한국어"});
  const auto list = platform::make_proc_process_list();
  // The text sits in the middle of the name, so a match on any part of it is enough, not just on
  // its start.
  const auto found = started_here({&league}).snapshot("ientU");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "LeagueClientUx");
  // The program's path plus the three arguments given; the empty one counts and keeps its place.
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
  const auto found = started_here({&long_name}).snapshot("LeagueClientUx");
  ASSERT_EQ(found.size(), 1u);
  // The name has 20 bytes; the first 15 end at the R of Render. The 14 bytes searched for lie
  // within that cut.
  EXPECT_EQ(found[0].name, "LeagueClientUxR");
}

TEST(proc_process_list, the_search_finds_the_lockfile_of_a_running_client) {
  const auto install = test_support::make_temp_dir("League of Legends-");
  // The temporary stream closes at the end of this statement, so the lockfile is complete before
  // the search.
  std::ofstream(install / "lockfile") << "LeagueClient:1:2999:pw:https";
  // No shell strips the quotes here: they are part of the argument, around a path with spaces, and
  // the search has to drop them to give the path expected below.
  const test_support::named_process league("LeagueClientUx",
                                           {"--app-port=1", "--install-directory=\"" + install.string() + "\""});
  EXPECT_EQ(lcu::find_lockfile(started_here({&league}), {}), install / "lockfile");
  fs::remove_all(install);
}

}  // namespace
