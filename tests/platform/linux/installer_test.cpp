/*
 * Launches real programs through the launcher and checks what they receive and what a failed start
 * reports. Each test gets its own temporary folder, removed afterwards. As a launch does not wait
 * for the program, results come back through a file that the test polls for.
 */
#include "installer.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text of `file` once it exists (written elsewhere and moved in place).
std::string wait_for(const fs::path& file) {
  // Gives up after about 10 s (1000 waits of 10 ms); a file that never came then reads as empty
  // text, so the caller's comparison fails instead of hanging.
  for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Installer : public testing::Test {
 protected:
  ~Installer() override { fs::remove_all(dir_); }

  fs::path dir_ = test_support::make_temp_dir();
  platform::spawn_launcher launcher_;
};

// The program gets exactly its arguments, no shell in between, standard
// input from /dev/null, and a parent that stays while it runs.
TEST_F(Installer, RunsTheArgumentsAsGivenUnderAWaitingParent) {
  const fs::path report = dir_ / "it's here";
  // The rename makes the report appear only when complete, so the poll cannot read half of it.
  const std::string script =
      R"({ printf '%s\n' "$@"; readlink /proc/$$/fd/0; cat /proc/$PPID/comm; } > "$1.part" && mv "$1.part" "$1")";
  // The word after the script becomes $0, so the report path is $1 and "$@" starts with it.
  ASSERT_TRUE(launcher_.launch({"/bin/sh", "-c", script, "sh", report.string(), "a'b c", "$(id)", "--yes"}));
  EXPECT_EQ(wait_for(report), report.string() + "\na'b c\n$(id)\n--yes\n/dev/null\nsetsid\n");
}

TEST_F(Installer, ReturnsWithoutWaiting) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher_.launch({"/bin/sleep", "3"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(Installer, AProgramThatCannotRunIsTheSystemsText) {
  auto missing = launcher_.launch({(dir_ / "no-such-program").string(), "install"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir_ / "no-such-program").string() + ": No such file or directory");

  // A newly created file has no execute permission, so it exists but cannot be run.
  std::ofstream(dir_ / "not-executable") << "#!/bin/sh\n";
  auto refused = launcher_.launch({(dir_ / "not-executable").string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (dir_ / "not-executable").string() + ": Permission denied");

  EXPECT_FALSE(launcher_.launch({"sh", "-c", "true"})) << "no search path";
  EXPECT_FALSE(launcher_.launch({}));
}

}  // namespace
