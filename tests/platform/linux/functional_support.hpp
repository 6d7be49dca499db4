#pragma once

// What the functional tests of the real program share: starting it (the
// target that includes this defines VARNOLOL_PROGRAM, its path) with an
// environment of their own, the pipes on which their GTK probe module reports
// progress and takes requests, and scratch folders that go however a test
// ends.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.hpp"

extern char** environ;

namespace functional {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The null-ended array of C strings that exec takes, over `strings`.
inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A private GNOME Keyring on this session bus, unlocked, its files under
// `dir`; false when it did not start. It returns once the keyring owns the
// Secret Service name: a request made before would have the bus start
// another keyring, one without this unlocked collection.
inline bool start_keyring(const fs::path& dir) {
  fs::create_directories(dir / "share");
  const std::string command =
      "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "share").string() +
      "' sh -c 'echo -n varnolol-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1; "
      "for i in $(seq 100); do dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q \"boolean true\" && exit 0; "
      "sleep 0.1; done; exit 1'";
  return std::system(command.c_str()) == 0;
}

// The program, started with `overrides` added to this environment, its
// error stream in `errors`.
class program {
 public:
  program(const std::map<std::string, std::string>& overrides, fs::path errors) : errors_(std::move(errors)) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (const auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["ASAN_OPTIONS"] = "detect_leaks=0";  // GTK and WebKit keep caches for the whole run
    env["NO_AT_BRIDGE"] = "1";
    for (const auto& [k, v] : overrides) env[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    auto envp = c_strings(entries);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = VARNOLOL_PROGRAM;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status once it has ended, at most `limit` from now; -1 when it
  // was killed or did not end.
  int wait(std::chrono::seconds limit = 90s) {
    if (status_) return *status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *status_;
  }

  // Sends `signal` to the program while it runs.
  bool signal(int signal) { return pid_ > 0 && !status_ && ::kill(pid_, signal) == 0; }

  bool started() const { return pid_ > 0; }
  std::string errors() const { return read_file(errors_); }

 private:
  fs::path errors_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A window manager on the test's X display, as a desktop has one: openbox,
// which places, moves, minimises and focuses windows. Its output goes to
// `log`; running() once it manages the screen (at most 30 s on).
class window_manager {
 public:
  explicit window_manager(const fs::path& log) {
    const fs::path ready = log.string() + ".ready";
    std::string startup = "touch '" + ready.string() + "'";
    std::string home = "HOME=" + log.parent_path().string();  // its own settings and caches
    std::vector<std::string> args = {"env", home, "openbox", "--sm-disable", "--startup", startup};
    auto argv = c_strings(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Nothing of the test's: not its pipes, nor the machine-wide lock it may hold.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (posix_spawnp(&pid_, "env", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (pid_ > 0 && !fs::exists(ready) && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;  // it gave up
      std::this_thread::sleep_for(50ms);
    }
    running_ = pid_ > 0 && fs::exists(ready);
  }
  ~window_manager() {
    if (pid_ <= 0) return;
    // It keeps nothing; and it may hang in its SIGTERM handler.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  window_manager(const window_manager&) = delete;
  window_manager& operator=(const window_manager&) = delete;

  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// A pipe between the test and the program it starts: the program inherits
// one end, the test's own end closes when the program starts.
class probe_pipe {
 public:
  enum class direction { to_test, to_program };
  explicit probe_pipe(direction d) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(d == direction::to_test ? read_ : write_, F_SETFD, FD_CLOEXEC);
  }
  ~probe_pipe() {
    ::close(read_);
    ::close(write_);
  }
  probe_pipe(const probe_pipe&) = delete;
  probe_pipe& operator=(const probe_pipe&) = delete;

 protected:
  int read_ = -1;
  int write_ = -1;
};

// The probe's side of the conversation: lines on a pipe.
class signal_pipe : public probe_pipe {
 public:
  signal_pipe() : probe_pipe(direction::to_test) {}
  // The descriptor the program writes to (inherited).
  int writer() const { return write_; }

  // The next line, waiting at most `limit`; empty when none came.
  std::string next_line(std::chrono::milliseconds limit = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffered_.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{read_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(read_, buf, sizeof buf);
      if (n <= 0) return {};
      buffered_.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = buffered_.find('\n');
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return line;
  }

 private:
  std::string buffered_;
};

// The test's side of the other direction: lines the probe reads.
class command_pipe : public probe_pipe {
 public:
  command_pipe() : probe_pipe(direction::to_program) {}
  // The descriptor the program reads from (inherited).
  int reader() const { return read_; }
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(write_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
};

struct scratch_dirs {
  std::vector<fs::path> dirs;
  ~scratch_dirs() {
    std::error_code ec;
    for (const auto& d : dirs) fs::remove_all(d, ec);
  }
};

// A test of the program driven by a GTK probe module (the path of which the
// test target defines): the program runs with a home, a runtime folder and an
// endpoints file of its own, so that nothing leaves the machine; its probe
// takes lines on one pipe and answers on the other; its error stream is shown
// when a case fails. The program gets the default disposition of the ending
// signals, whatever this run ignores (a run under nohup).
class probed_program_test : public ::testing::Test {
 protected:
  probed_program_test(const char* probe_module, const char* scratch_prefix)
      : scratch_(test_support::make_temp_dir(scratch_prefix)), probe_module_(probe_module) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    // No catalogue download, no update check.
    std::ofstream(scratch_ / "endpoints.json")
        << nlohmann::json{{"ddragon", "https://127.0.0.1:1"}, {"backend", "http://127.0.0.1:1"}}.dump();
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "the program's errors:\n" << program_->errors() << std::endl;
  }

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_}, {"XDG_RUNTIME_DIR", runtime_dir_}, {"VARNOLOL_ENDPOINTS", scratch_ / "endpoints.json"}};
  }

  // Starts the program with its probe; true once the probe says "ready".
  bool start() {
    auto env = environment();
    env["GTK_MODULES"] = probe_module_;
    env["VARNOLOL_PROBE_SIGNAL_FD"] = std::to_string(signals_.writer());
    env["VARNOLOL_PROBE_COMMAND_FD"] = std::to_string(commands_.reader());
    program_.emplace(env, scratch_ / "stderr.txt");
    return program_->started() && signals_.next_line() == "ready";
  }

  // What the probe answers to `command`; empty when it does not.
  std::string ask(const std::string& command, std::chrono::milliseconds limit = 30s) {
    commands_.send(command);
    return signals_.next_line(limit);
  }

  fs::path home_ = test_support::make_temp_dir("varnolol-home-");
  fs::path runtime_dir_ = test_support::make_temp_dir("varnolol-run-");
  fs::path scratch_;
  scratch_dirs cleanup_{{home_, runtime_dir_, scratch_}};
  signal_pipe signals_;
  command_pipe commands_;
  std::optional<program> program_;

 private:
  const char* probe_module_;
};

}  // namespace functional
