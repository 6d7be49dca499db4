#pragma once

// A process under a name of the test's choosing: a copy of the idle stand-in
// (idle_process.cpp) named `name`, started with `arguments` after its own
// name. It runs until the object goes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class named_process {
 public:
  // Throws std::runtime_error when it cannot be started.
  named_process(const std::string& name, const std::vector<std::string>& arguments);
  ~named_process();  // closes its input and waits for its end
  named_process(const named_process&) = delete;
  named_process& operator=(const named_process&) = delete;

  pid_t pid() const { return pid_; }
  // The program it runs, its first argument: a path of its own.
  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path program_;
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace test_support
