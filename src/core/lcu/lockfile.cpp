/*
 * Turns the lockfile on disk into credentials, and a password into a header value. parse_lockfile
 * reads the file through a bounded reader and passes the text to parse_lockfile_text, which splits
 * it and checks the port. A failure at any of these steps comes back as an empty optional without
 * a reason. Nothing is kept between calls, so each one reads the file afresh.
 */
#include "lcu/lockfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/evp.h>

#include "text/text.hpp"

namespace lcu {

namespace {

constexpr std::size_t max_lockfile_size = 64 * 1024;

std::optional<std::uint16_t> parse_port(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so the next step yields at most 65535 * 10 + 9, and no run of
    // digits can overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The whole of a small regular file; nothing for anything else.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  // Non-blocking, so that a pipe in the file's place cannot hold us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= max_lockfile_size) {
    std::string text;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Only end of file yields a result; after a read error or too much text, out stays empty
        // and no partial text is returned.
        if (n == 0) out = std::move(text);
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
      // The file may grow after fstat, so the limit is checked again on what was really read.
      if (text.size() > max_lockfile_size) break;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<LcuCredentials> parse_lockfile_text(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  text = text::trim(text);
  std::vector<std::string_view> fields;
  for (;;) {
    const auto colon = text.find(':');
    // With no colon left, substr(0, npos) takes the whole rest, so the last field is stored before
    // the loop ends.
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (fields.size() < 5) return std::nullopt;
  const auto port = parse_port(fields[2]);
  if (!port) return std::nullopt;
  return LcuCredentials{std::string(fields[3]), std::string(text::trim(fields[4])), *port};
}

std::optional<LcuCredentials> parse_lockfile(const std::filesystem::path& path) {
  const auto text = read_small_file(path);
  if (!text) return std::nullopt;
  return parse_lockfile_text(*text);
}

std::string basic_auth(std::string_view password) {
  const std::string plain = "riot:" + std::string(password);
  // EVP_EncodeBlock writes the standard alphabet with padding, then a NUL.
  std::vector<unsigned char> out(4 * ((plain.size() + 2) / 3) + 1);
  const int n =
      EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  // n leaves out the NUL: an empty password gives 5 bytes in, a buffer of 4 * (7 / 3) + 1 = 9 and
  // 8 characters copied.
  return "Basic " + std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

}  // namespace lcu
