/*
 * Each command packs its work into a closure and returns it as a call for the credential store's
 * thread, so the store is not read or written while the key functions themselves run. The closures
 * own the account and value, because they run after the function has returned. Changes to the
 * store are marked to finish at exit, whereas reads are not.
 */
#include "commands/keys.hpp"

#include "backend/session.hpp"
#include "settings/secure_store.hpp"

namespace commands {

namespace {
// Only the message of a store error is passed on to the page.
util::expected<void, std::string> outcome(util::expected<void, secure_store::store_error> r) {
  if (!r) return util::unexpected(std::move(r.error().message));
  return {};
}
}  // namespace

bool is_api_key_account(std::string_view account) {
  return account == "riot_key" || account == "anthropic_key" || account == "humelo_key";
}

runtime::serial_call<util::expected<std::string, std::string>> get_api_key(std::string account) {
  return secure_store::store_call<util::expected<std::string, std::string>>(
      [account = std::move(account)]() -> util::expected<std::string, std::string> {
        // The check sits inside the closure, so a refusal is answered in turn with the other key
        // calls.
        if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
        return secure_store::get_key(account);
      });
}

runtime::serial_call<util::expected<void, std::string>> set_api_key(std::string account, std::string value) {
  return secure_store::store_call<util::expected<void, std::string>>(
      [account = std::move(account), value = std::move(value)]() -> util::expected<void, std::string> {
        if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
        return outcome(secure_store::installed()->write(account, value));
      },
      runtime::at_exit::finish);
}

runtime::serial_call<util::expected<void, std::string>> delete_api_key(std::string account) {
  return secure_store::store_call<util::expected<void, std::string>>(
      [account = std::move(account)]() -> util::expected<void, std::string> {
        if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
        return outcome(secure_store::installed()->remove(account));
      },
      runtime::at_exit::finish);
}

runtime::serial_call<bool> auth_status() {
  // The token is asked for here, in the caller, and only the resulting function moves to the
  // store's thread, where it is reduced to a bool.
  auto token = backend::session::ask_session_token();
  return secure_store::store_call<bool>([token = std::move(token.run)] { return token().has_value(); });
}

}  // namespace commands
