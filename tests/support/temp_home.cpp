/*
 * Points HOME at a new folder from mkdtemp while the object lives, then puts the old value back
 * and deletes the folder, ignoring errors so that the destructor does not throw.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <stdexcept>

namespace test_support {

std::filesystem::path make_temp_dir(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

temp_home::temp_home() : path_(make_temp_dir("varnolol-home-")) {
  if (const char* h = std::getenv("HOME")) old_home_ = h;
  setenv("HOME", path_.c_str(), 1);
}

temp_home::~temp_home() {
  // A HOME that was unset becomes unset again, not empty.
  if (old_home_)
    setenv("HOME", old_home_->c_str(), 1);
  else
    unsetenv("HOME");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
