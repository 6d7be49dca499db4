#pragma once

// The League client's lockfile: one line in the client's installation folder,
// "name:pid:port:password:protocol", rewritten at every start of the client.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lcu {

// What one lockfile gives, for the life of one connection. The password is
// a secret: never logged, never emitted.
struct LcuCredentials {
  std::string password;  // the fourth field, unchanged (may be empty or hold blanks)
  std::string protocol;  // the fifth field, white space trimmed ("https" normally)
  std::uint16_t port = 0;

  bool operator==(const LcuCredentials&) const = default;
};

// The lockfile's text: valid UTF-8, trimmed of white space, split at every ':' (empty
// fields count); at least five fields; the port is ASCII digits after at
// most one '+', at most 65535. Fields after the fifth are ignored, so a ':'
// in the password cuts it there.
std::optional<LcuCredentials> parse_lockfile_text(std::string_view text);

// The lockfile at `path`: nothing unless it is a regular file of at most
// 64 KiB holding text of the form above. Never blocks on a pipe.
std::optional<LcuCredentials> parse_lockfile(const std::filesystem::path& path);

// The value of the "Authorization" header for the League client:
// "Basic " + Base64("riot:" + password).
std::string basic_auth(std::string_view password);

}  // namespace lcu
