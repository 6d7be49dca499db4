// The project version (CMake) is the program's version; the page's package
// files carry it by hand and must agree with it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/app_config.hpp"

namespace {

using json = nlohmann::json;

json read_json(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The false argument turns off exceptions: bad JSON, or the empty text left by a file that
  // cannot be opened, comes back as a discarded value, which the callers' is_object checks catch.
  return json::parse(text.str(), nullptr, false);
}

TEST(version, constants_agree_with_the_version_text) {
  // The parts are joined without padding, so 1, 2 and 3 must give 1.2.3.
  EXPECT_EQ(app_config::version, std::to_string(app_config::version_major) + "." +
                                     std::to_string(app_config::version_minor) + "." +
                                     std::to_string(app_config::version_patch));
}

TEST(version, page_package_carries_the_program_version) {
  const auto package = read_json(VARNOLOL_FRONTEND_DIR "/package.json");
  ASSERT_TRUE(package.is_object()) << "frontend/package.json does not parse";
  // The default passed to value makes a missing version member fail the comparison instead of
  // throwing.
  EXPECT_EQ(package.value("version", ""), app_config::version)
      << "frontend/package.json's version differs from project(VERSION) in CMakeLists.txt";
}

TEST(version, page_lock_file_carries_the_program_version) {
  const auto lock = read_json(VARNOLOL_FRONTEND_DIR "/package-lock.json");
  ASSERT_TRUE(lock.is_object()) << "frontend/package-lock.json does not parse";
  EXPECT_EQ(lock.value("version", ""), app_config::version)
      << "run npm install in frontend/ after changing the version";
  // The lock file states the version a second time in its entry for the root package, so both
  // places are compared.
  EXPECT_EQ(lock["packages"][""].value("version", ""), app_config::version)
      << "run npm install in frontend/ after changing the version";
}

}  // namespace
