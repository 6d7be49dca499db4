#pragma once

// The backend session token of the e-mail login: kept in the credential
// store under "session_token" (service "lol.varno.desktop") and cached in
// the process after the first read that the store answered, absence
// included, and after every save and clear; a failed read or delete leaves
// nothing cached. An empty token is no token: it is never saved, and a
// stored empty secret reads as none.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "settings/secure_store.hpp"
#include "util/expected.hpp"

namespace backend::session {

inline constexpr std::string_view entry_name = "session_token";
inline constexpr std::string_view empty_token_refused = "빈 세션 토큰은 저장할 수 없습니다.";

// The token, from the cache or else from the store; none when the store has
// none, holds the empty text, or fails. Never fails.
std::optional<std::string> get_session_token();
// Writes the token to the store and, only when that worked, caches it. The
// empty text is refused with `empty_token_refused`; any other error is the
// store's own text.
util::expected<void, std::string> save_session_token(std::string_view token);
// Deletes the stored token and empties the cache, whatever the store says.
// A failure to delete (other than there being nothing to delete) comes back
// as the store's text, so that a logout can tell the token may return.
util::expected<void, std::string> clear_session_token();

// The same operations with a cache of their own. The functions above use the
// installed services' instance; tests make their own over a store they hold
// (a fresh instance behaves like a restarted program).
class token_store {
 public:
  explicit token_store(std::shared_ptr<secure_store::credential_store> store);

  std::optional<std::string> get();
  util::expected<void, std::string> save(std::string_view token);
  util::expected<void, std::string> clear();

 private:
  std::shared_ptr<secure_store::credential_store> store_;
  std::mutex m_;  // guards the three members below; never held while the store is called
  bool known_ = false;                 // `cached_` is the store's answer
  std::optional<std::string> cached_;  // the token, or none
  // Bumped by every save and clear: a read that began before one of them
  // must not cache what it read.
  std::uint64_t generation_ = 0;
};

}  // namespace backend::session
