#pragma once

// A scratch HOME for one test: a fresh folder, removed afterwards, with the
// previous HOME restored.

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class temp_home {
 public:
  temp_home();
  ~temp_home();
  temp_home(const temp_home&) = delete;
  temp_home& operator=(const temp_home&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_home_;
};

// A fresh empty folder under the system's temporary folder.
std::filesystem::path make_temp_dir(const char* prefix = "varnolol-test-");

}  // namespace test_support
