#pragma once

// Finding the running League client's lockfile. Blocking (process list and
// file-system queries): run it on the blocking pool. Nothing is cached; each
// call looks afresh.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "seams/seams.hpp"

namespace lcu {

// The fixed places tried when no League process names an existing lockfile,
// in order; the two under the home folder only when `home` is given.
std::vector<std::filesystem::path> fallback_lockfiles(const char* home);

// The first existing lockfile named by a League process of `processes` (a
// process whose name contains "LeagueClientUx"; each of its arguments
// "--install-directory=<folder>", quotes around the folder stripped, gives
// "<folder>/lockfile"), else the first existing path of `fallbacks`. A path
// exists when the file system answers a metadata query for it (links
// followed).
std::optional<std::filesystem::path> find_lockfile(const seams::process_list& processes,
                                                   std::span<const std::filesystem::path> fallbacks);

// The same over the installed services' process list and the fallbacks for
// this user's HOME.
std::optional<std::filesystem::path> find_lockfile();

}  // namespace lcu
