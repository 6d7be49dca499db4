#include "process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace platform {

namespace {

// The whole of a small /proc file, or nothing when it cannot be read (the
// process has ended in between, or belongs to someone we may not look at).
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
  std::vector<seams::process_info> snapshot() const override {
    std::vector<seams::process_info> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    const int proc_fd = ::dirfd(proc);
    while (const dirent* e = ::readdir(proc)) {
      if (!is_pid(e->d_name)) continue;
      const int dir = ::openat(proc_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) continue;
      auto comm = read_all(dir, "comm");
      auto cmdline = comm ? read_all(dir, "cmdline") : std::nullopt;
      ::close(dir);
      if (!comm || !cmdline) continue;
      if (!comm->empty() && comm->back() == '\n') comm->pop_back();

      seams::process_info p{std::move(*comm), {}};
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
