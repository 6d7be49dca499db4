#include "commands/keys.hpp"

#include "backend/session.hpp"
#include "settings/secure_store.hpp"

namespace commands {

namespace {
util::expected<void, std::string> outcome(util::expected<void, secure_store::store_error> r) {
  if (!r) return util::unexpected(std::move(r.error().message));
  return {};
}
}  // namespace

bool is_api_key_account(std::string_view account) {
  return account == "riot_key" || account == "anthropic_key" || account == "humelo_key";
}

util::expected<std::string, std::string> get_api_key(std::string account) {
  if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
  return secure_store::get_key(account);
}

util::expected<void, std::string> set_api_key(std::string account, std::string value) {
  if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
  return outcome(secure_store::installed()->write(account, value));
}

util::expected<void, std::string> delete_api_key(std::string account) {
  if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
  return outcome(secure_store::installed()->remove(account));
}

bool auth_status() { return backend::session::get_session_token().has_value(); }

}  // namespace commands
