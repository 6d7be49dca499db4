#include "settings/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "json_value/json_value.hpp"
#include "text/text.hpp"

namespace settings {

namespace {

constexpr std::array<const char*, 3> prompt_modes = {"mode1", "mode2", "mode4"};

std::string os_error(int err) { return std::system_category().message(err); }

std::filesystem::path settings_file() { return settings_dir() / "settings.json"; }

// The whole file, or none when it cannot be read. Only a regular file is
// read: a directory, a FIFO or a device is refused without blocking on it
// (O_NONBLOCK keeps the open of a FIFO without a writer from waiting).
std::optional<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        contents = std::move(data);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return contents;
}

// The stored layout version: a non-negative integer "settingsVersion" of a
// top-level object, else 0.
std::uint64_t stored_version(const json& v) {
  if (!v.is_object()) return 0;
  auto it = v.find("settingsVersion");
  if (it == v.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

// Brings a record of an older layout up to the current one. Versions 3 to 7
// each shipped new default prompts (replacing the whole map); version 2
// introduced the roaming alert and the item rules, version 7 moved speech to
// elevenlabs.
void migrate(Settings& s, std::uint64_t from) {
  if (from >= current_version) return;
  if (from < 2) {
    s.alertRoaming = true;
    s.alertRoamingScope = "utility";
    s.itemAlertRules = default_item_rules();
    s.humeloVoice = "핑크캣";
    s.humeloEmotion = "neutral";
    s.ttsSpeed = 1.15f;
  }
  s.prompts = default_prompts();
  s.ttsProvider = "elevenlabs";
  s.elevenlabsVoiceId = "1W00IGEmNmwmsDeYy7ag";
  s.ttsSpeed = 1.0f;
  s.settingsVersion = current_version;
}

// Puts the default template under every mode whose prompt is missing or
// blank; tells whether anything changed.
bool repair_prompts(Settings& s) {
  std::optional<PromptMap> defaults;
  bool repaired = false;
  for (const char* mode : prompt_modes) {
    auto it = s.prompts.find(mode);
    if (it != s.prompts.end() && !text::is_blank(it->second)) continue;
    if (!defaults) defaults = default_prompts();
    s.prompts[mode] = (*defaults)[mode];
    repaired = true;
  }
  return repaired;
}

bool prompts_ok(const Settings& s) {
  if (s.prompts.empty()) return false;
  for (const char* mode : prompt_modes) {
    auto it = s.prompts.find(mode);
    if (it == s.prompts.end() || text::is_blank(it->second)) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `text` to a fresh file beside `target`, flushes it to disk and
// renames it over `target`.
util::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  const auto dir = target.parent_path();
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / (".settings.json." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return util::unexpected(os_error(errno));
  }
  if (fd < 0) return util::unexpected(os_error(EEXIST));

  int err = 0;
  if (!write_all(fd, text) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return util::unexpected(os_error(err));
  }
  // Make the rename itself durable; a failure here loses nothing that was
  // promised, so it is not reported.
  int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

std::mutex& save_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::filesystem::path settings_dir() {
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  return std::filesystem::path(home ? home : ".") / ".varnolol";
}

json merge_json(json base, json overlay) {
  if (!base.is_object() || !overlay.is_object()) return overlay;
  auto& members = base.get_ref<json::object_t&>();
  for (auto& [key, value] : overlay.get_ref<json::object_t&>()) {
    auto it = members.find(key);
    if (it == members.end())
      members.emplace(key, std::move(value));
    else
      it->second = merge_json(std::move(it->second), std::move(value));
  }
  return base;
}

Settings load() {
  const auto path = settings_file();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a file that is really not there is created; any other failure
    // (permissions, I/O) must not replace what the user has.
    if (errno == ENOENT) (void)save(Settings::defaults());
    return Settings::defaults();
  }

  const auto contents = read_file(path);
  if (!contents || !text::is_valid_utf8(*contents)) return Settings::defaults();
  auto parsed = json_value::parse(*contents);
  if (!parsed) return Settings::defaults();

  const auto version = stored_version(*parsed);
  json merged = merge_json(Settings::defaults().to_value(), std::move(*parsed));
  // An object by key, an array by position, anything else a type error.
  auto read = Settings::read_value_owned(std::move(merged));
  if (!read) return Settings::defaults();

  Settings s = std::move(*read);
  const bool migrated = version < current_version;
  migrate(s, version);
  const bool repaired = repair_prompts(s);
  if (migrated || repaired) (void)save(s);
  return s;
}

util::expected<void, std::string> save(const Settings& s) {
  if (!prompts_ok(s)) return util::unexpected(std::string(blank_prompt_error));
  const std::string text = s.serialize_pretty();

  std::lock_guard lock(save_mutex());
  std::error_code ec;
  std::filesystem::create_directories(settings_dir(), ec);
  if (ec) return util::unexpected(ec.message());
  return replace_file(settings_file(), text);
}

}  // namespace settings
