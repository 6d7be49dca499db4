/*
 * Copies the idle program under the wanted name into a temporary folder, spawns it with pipes on
 * its standard streams and keeps the write end of its input, whose closing ends the process.
 */
#include "support/named_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/temp_home.hpp"

extern char** environ;

namespace test_support {

named_process::named_process(const std::string& name, const std::vector<std::string>& arguments)
    : dir_(make_temp_dir("named-process-")) {
  namespace fs = std::filesystem;
  const auto program = program_ = dir_ / name;
  fs::copy_file(IDLE_PROCESS, program);
  fs::permissions(program, fs::perms::owner_all);

  int fds[2];
  int ready[2];
  // Close-on-exec leaves the child only the ends duplicated onto its standard streams. If it kept
  // the write end of its own input, it would never see that input close, and the destructor would
  // wait forever.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  ::close(ready[1]);
  input_ = fds[1];
  // Until it has said so, the system may still show it under its parent's
  // name and arguments.
  char c = 0;
  // The parent's copy of the write end is closed by now, so a child that ends without writing
  // gives 0 here instead of blocking.
  const bool running = rc == 0 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!running) {
    ::close(input_);
    if (rc == 0) ::waitpid(pid_, nullptr, 0);
    fs::remove_all(dir_);
    throw std::runtime_error("cannot start " + program.string());
  }
}

named_process::~named_process() {
  ::close(input_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace test_support
