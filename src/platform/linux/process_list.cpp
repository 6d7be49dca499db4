#include "process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

namespace {

// The whole of a /proc file, or nothing when it cannot be read (the process
// has ended in between, or belongs to someone we may not look at).
std::optional<std::string> read_all(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ::close(fd);
    if (n < 0) return std::nullopt;
    return out;
  }
}

bool is_pid(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

class proc_process_list final : public seams::process_list {
 public:
  std::vector<seams::process_info> snapshot(std::string_view name_part) const override {
    std::vector<seams::process_info> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    const int proc_fd = ::dirfd(proc);
    while (const dirent* e = ::readdir(proc)) {
      if (!is_pid(e->d_name)) continue;
      char path[sizeof e->d_name + 16];
      std::snprintf(path, sizeof path, "%s/comm", e->d_name);
      // A name is at most 15 bytes and a line break: one read.
      const int fd = ::openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      ::close(fd);
      if (n <= 0) continue;
      std::string_view name(buf, static_cast<std::size_t>(n));
      if (name.ends_with('\n')) name.remove_suffix(1);
      if (name.find(name_part) == std::string_view::npos) continue;

      // Reading the arguments is the costly part: only for the wanted.
      std::snprintf(path, sizeof path, "%s/cmdline", e->d_name);
      const auto cmdline = read_all(proc_fd, path);
      if (!cmdline) continue;
      seams::process_info p{std::string(name), {}};
      // NUL-terminated arguments; a process that rewrote its arguments may
      // leave the last one without its NUL.
      std::string_view rest = *cmdline;
      while (!rest.empty()) {
        const auto end = rest.find('\0');
        p.arguments.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
      out.push_back(std::move(p));
    }
    ::closedir(proc);
    return out;
  }
};

}  // namespace

std::shared_ptr<const seams::process_list> make_proc_process_list() { return std::make_shared<proc_process_list>(); }

}  // namespace platform
