#include "installer.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// pkexec asks the authentication agent of its parent's session and refuses
// a parent that has gone, while this program exits right after the start.
// So the program runs under a parent of its own that waits for it, in a
// session of its own (away from any terminal this program has).
constexpr const char* waiter[] = {"/usr/bin/setsid", "--fork", "--wait"};

}  // namespace

util::expected<void, std::string> spawn_launcher::launch(const std::vector<std::string>& argv) {
  if (argv.empty() || !g_path_is_absolute(argv[0].c_str()))
    return util::unexpected(std::string("the program is not given by an absolute path"));
  // The waiter would only report a missing program on its own error stream.
  if (::access(argv[0].c_str(), X_OK) != 0) return util::unexpected(argv[0] + ": " + std::strerror(errno));

  std::vector<char*> args;
  for (const char* w : waiter) args.push_back(const_cast<char*>(w));
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  GError* error = nullptr;
  if (g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &error))
    return {};
  std::string message = error ? error->message : "cannot start " + argv[0];
  g_clear_error(&error);
  return util::unexpected(std::move(message));
}

}  // namespace platform
