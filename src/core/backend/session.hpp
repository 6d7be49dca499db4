#pragma once

// The backend session token of the e-mail login: kept in the credential
// store under "session_token" (service "lol.varno.desktop") and cached in
// the process after the first successful read or save.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "settings/secure_store.hpp"
#include "util/expected.hpp"

namespace backend::session {

inline constexpr std::string_view entry_name = "session_token";

// The token, from the cache or else from the store; none when the store has
// none, holds the empty text, or fails. Never fails.
std::optional<std::string> get_session_token();
// Writes the token to the store and, only when that worked, caches it (the
// empty text included). The error is the store's own text.
util::expected<void, std::string> save_session_token(std::string_view token);
// Deletes the stored token (every failure ignored) and empties the cache.
void clear_session_token();

// The same operations with a cache of their own. The functions above use the
// installed services' instance; tests make their own over a store they hold
// (a fresh instance behaves like a restarted program).
class token_store {
 public:
  explicit token_store(std::shared_ptr<secure_store::credential_store> store);

  std::optional<std::string> get();
  util::expected<void, std::string> save(std::string_view token);
  void clear();

 private:
  std::shared_ptr<secure_store::credential_store> store_;
  std::mutex m_;  // guards cached_ only; never held while the store is called
  std::optional<std::string> cached_;
};

}  // namespace backend::session
