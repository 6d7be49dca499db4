#include "backend/session.hpp"

#include "wiring/services.hpp"

namespace backend::session {

token_store::token_store(std::shared_ptr<secure_store::credential_store> store) : store_(std::move(store)) {}

token_store::question token_store::ask() {
  std::lock_guard lock(m_);
  return {reads_ended_};
}

std::optional<std::string> token_store::answer(question q) {
  std::uint64_t started;
  {
    std::unique_lock lock(m_);
    // A read under way on another thread answers this question too.
    read_ended_.wait(lock, [this] { return !reading_; });
    if (known_) return cached_;
    if (reads_ended_ != q.reads_seen && last_read_current_) return last_read_;
    reading_ = true;
    started = generation_;
  }
  // However the read ends, it ends for the questions waiting on it.
  util::expected<std::string, secure_store::store_error> secret = util::unexpected(secure_store::store_error{});
  try {
    secret = store_->read(entry_name);
  } catch (...) {
    end_read(std::nullopt, false, started);
    throw;
  }
  // A store that fails to answer says nothing about the token: ask again next
  // time (a question asked meanwhile takes this answer all the same).
  const bool answered = secret || secret.error().not_found;
  std::optional<std::string> token;
  if (secret && !secret->empty()) token = std::move(*secret);
  end_read(token, answered, started);
  return token;
}

void token_store::end_read(const std::optional<std::string>& token, bool answered, std::uint64_t started) {
  {
    std::lock_guard lock(m_);
    reading_ = false;
    ++reads_ended_;
    // A save or clear in the meantime decides what the cache holds.
    last_read_current_ = generation_ == started;
    last_read_ = token;
    if (answered && last_read_current_) {
      cached_ = token;
      known_ = true;
    }
  }
  read_ended_.notify_all();
}

util::expected<void, std::string> token_store::save(std::string_view token) {
  if (token.empty()) return util::unexpected(std::string(empty_token_refused));
  if (auto r = store_->write(entry_name, token); !r) return util::unexpected(std::move(r.error().message));
  std::lock_guard lock(m_);
  cached_ = std::string(token);
  known_ = true;
  ++generation_;
  last_read_current_ = false;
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
    last_read_current_ = false;
  }
  if (!gone) return util::unexpected(std::move(removed.error().message));
  return {};
}

namespace {
std::shared_ptr<token_store> process_store() { return wiring::require(&wiring::services::session, "session store"); }
}  // namespace

std::optional<std::string> get_session_token() { return process_store()->get(); }

runtime::serial_call<std::optional<std::string>> ask_session_token() {
  auto tokens = process_store();
  const auto question = tokens->ask();
  return secure_store::store_call<std::optional<std::string>>([tokens, question] { return tokens->answer(question); });
}

util::expected<void, std::string> save_session_token(std::string_view token) { return process_store()->save(token); }
util::expected<void, std::string> clear_session_token() { return process_store()->clear(); }

}  // namespace backend::session
