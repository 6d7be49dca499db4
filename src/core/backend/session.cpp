#include "backend/session.hpp"

#include "wiring/services.hpp"

namespace backend::session {

token_store::token_store(std::shared_ptr<secure_store::credential_store> store) : store_(std::move(store)) {}

std::optional<std::string> token_store::get() {
  std::uint64_t started;
  {
    std::lock_guard lock(m_);
    if (known_) return cached_;
    started = generation_;
  }
  auto secret = store_->read(entry_name);
  // A store that fails to answer says nothing about the token: ask again next time.
  if (!secret && !secret.error().not_found) return std::nullopt;
  std::optional<std::string> token;
  if (secret && !secret->empty()) token = std::move(*secret);
  std::lock_guard lock(m_);
  // A save or clear in the meantime decides what the cache holds.
  if (generation_ == started) {
    cached_ = token;
    known_ = true;
  }
  return token;
}

util::expected<void, std::string> token_store::save(std::string_view token) {
  if (token.empty()) return util::unexpected(std::string(empty_token_refused));
  if (auto r = store_->write(entry_name, token); !r) return util::unexpected(std::move(r.error().message));
  std::lock_guard lock(m_);
  cached_ = std::string(token);
  known_ = true;
  ++generation_;
  return {};
}

util::expected<void, std::string> token_store::clear() {
  auto removed = store_->remove(entry_name);
  const bool gone = removed || removed.error().not_found;
  {
    std::lock_guard lock(m_);
    cached_.reset();
    known_ = gone;  // after a failed delete the token may still be stored
    ++generation_;
  }
  if (!gone) return util::unexpected(std::move(removed.error().message));
  return {};
}

namespace {
std::shared_ptr<token_store> process_store() { return wiring::require(&wiring::services::session, "session store"); }
}  // namespace

std::optional<std::string> get_session_token() { return process_store()->get(); }
util::expected<void, std::string> save_session_token(std::string_view token) { return process_store()->save(token); }
util::expected<void, std::string> clear_session_token() { return process_store()->clear(); }

}  // namespace backend::session
