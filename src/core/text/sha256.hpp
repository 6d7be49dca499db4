#pragma once

// SHA-256 over bytes that arrive piece by piece, written as 64 lower-case
// hexadecimal digits.

#include <memory>
#include <string>
#include <string_view>

namespace text {

class sha256 {
 public:
  sha256();
  ~sha256();
  sha256(sha256&&) noexcept;
  sha256& operator=(sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything given so far; the state starts over afterwards.
  std::string hex_digest();

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// The digest of `bytes` at once.
std::string sha256_hex(std::string_view bytes);

}  // namespace text
