#pragma once

// The backend session token of the e-mail login: kept in the credential
// store under "session_token" (service "lol.varno.desktop") and cached in
// the process after the first read that the store answered, absence
// included, and after every save and clear; a failed read or delete leaves
// nothing cached. An empty token is no token: it is never saved, and a
// stored empty secret reads as none.
//
// The functions below call the store: the program runs them on the store's
// thread (runtime::store_thread). A question asked elsewhere goes through
// `ask_session_token`, which also spares a second read while one is under way.

#include <condition_variable>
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

// The token as a call of the store's thread, asked now: while a read of the
// token is under way or queued there, the question takes that read's answer
// instead of reading again (see token_store::ask).
runtime::serial_call<std::optional<std::string>> ask_session_token();

// The same operations with a cache of their own. The functions above use the
// installed services' instance; tests make their own over a store they hold
// (a fresh instance behaves like a restarted program).
class token_store {
 public:
  explicit token_store(std::shared_ptr<secure_store::credential_store> store);

  // A question for the token, asked at one moment and answered later: a read
  // of the token that ends in between (one under way or queued when it was
  // asked) answers it too, whatever it found, and an answer waits for a read
  // under way on another thread; otherwise it is answered from the cache or
  // by a read of its own.
  struct question {
    std::uint64_t reads_seen = 0;
  };
  question ask();
  std::optional<std::string> answer(question q);

  std::optional<std::string> get() { return answer(ask()); }
  util::expected<void, std::string> save(std::string_view token);
  util::expected<void, std::string> clear();

 private:
  void end_read(const std::optional<std::string>& token, bool answered, std::uint64_t started);

  std::shared_ptr<secure_store::credential_store> store_;
  std::mutex m_;                       // guards the members below; never held while the store is called
  bool known_ = false;                 // `cached_` is the store's answer
  std::optional<std::string> cached_;  // the token, or none
  // Bumped by every save and clear: a read that began before one of them
  // must not cache what it read.
  std::uint64_t generation_ = 0;
  // Whether a read is under way; the reads ended so far, and what the last
  // one found while no save or clear came between its start and now.
  bool reading_ = false;
  std::condition_variable read_ended_;
  std::uint64_t reads_ended_ = 0;
  std::optional<std::string> last_read_;
  bool last_read_current_ = false;
};

}  // namespace backend::session
