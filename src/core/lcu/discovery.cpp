/*
 * Locates the lockfile by probing candidate paths in order of preference and returning the first
 * that exists. Install folders named on the command lines of running client processes come first,
 * then a fixed list of usual places. The overload without arguments supplies the real process list
 * and HOME; the other works only on what it is given.
 */
#include "lcu/discovery.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "wiring/services.hpp"

namespace lcu {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view league_process = "LeagueClientUx";
constexpr std::string_view install_directory = "--install-directory=";

// Any stat failure, such as a missing file or a denied folder, counts as absent. The file is not
// opened, so success does not prove it can be read.
bool answers_stat(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Strips every quote at either end and returns a view into the same characters, so the argument
// must outlive the result.
std::string_view strip_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

}  // namespace

// `home` may be null, as getenv returns for an unset variable; building a path from null would be
// undefined. The order of the list is the search order.
std::vector<fs::path> fallback_lockfiles(const char* home) {
  std::vector<fs::path> paths{
      "C:/Riot Games/League of Legends/lockfile",
      "D:/Riot Games/League of Legends/lockfile",
      "C:/Program Files/Riot Games/League of Legends/lockfile",
  };
  if (home) {
    paths.push_back(fs::path(home) / "Library/Application Support/Riot Games/League of Legends/lockfile");
    paths.push_back(fs::path(home) / "Applications/League of Legends.app/Contents/LoL/lockfile");
  }
  paths.emplace_back("/Applications/League of Legends.app/Contents/LoL/lockfile");
  return paths;
}

std::optional<fs::path> find_lockfile(const seams::process_list& processes, std::span<const fs::path> fallbacks) {
  for (const auto& p : processes.snapshot(league_process)) {
    for (std::string_view arg : p.arguments) {
      if (!arg.starts_with(install_directory)) continue;
      // The folder's bytes as they are: a Linux path need not be UTF-8.
      auto candidate = fs::path(strip_quotes(arg.substr(install_directory.size()))) / "lockfile";
      // A folder without a lockfile does not end the search; later arguments and processes are
      // still tried.
      if (answers_stat(candidate)) return candidate;
    }
  }
  for (const auto& candidate : fallbacks)
    if (answers_stat(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> find_lockfile() {
  const auto processes = wiring::require(&wiring::services::processes, "process list");
  const auto fallbacks = fallback_lockfiles(std::getenv("HOME"));
  return find_lockfile(*processes, fallbacks);
}

}  // namespace lcu
