#pragma once

// The run-time override of the endpoints table, for tests and diagnosis.
// When the environment variable VARNOLOL_ENDPOINTS is set, start-up reads
// the file it names: one JSON object whose members replace entries of the
// table. Every member is optional:
//   - addresses "ddragon", "riot" (with or without its "{route}" slot),
//     "anthropic", "backend", "speech", "liveClient": http or https, plain
//     http being meant for loopback fakes;
//   - time-outs in milliseconds, named after their address
//     ("ddragonTimeoutMs", "ddragonConnectTimeoutMs", "lcuTimeoutMs", ...);
//   - the pauses of a game's tasks in milliseconds: "livePlayersPollMs",
//     "alertPollMs", "speakerWaitMs";
//   - "loopbackCa": a PEM file (relative to the working folder) that
//     replaces the built-in loopback anchor.
// An unreadable file, malformed JSON, an unknown member or a member of the
// wrong kind is an error; start-up stops on it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/endpoints.hpp"
#include "util/expected.hpp"

namespace config {

inline constexpr const char* endpoints_variable = "VARNOLOL_ENDPOINTS";

// `base` with the members of the JSON text applied; the error names the
// member and the problem, on one line.
util::expected<endpoints, std::string> apply_overrides(endpoints base, std::string_view json_text);

// `base` with the members of `file` applied; the error is one line naming
// the file and the problem.
util::expected<endpoints, std::string> read_overrides(endpoints base, const std::filesystem::path& file);

// `base`, with the file named by VARNOLOL_ENDPOINTS applied when that is set.
util::expected<endpoints, std::string> endpoints_from_environment(endpoints base = endpoints::defaults());

// Every member name the file accepts, in the table's order.
std::vector<std::string_view> override_names();

}  // namespace config
