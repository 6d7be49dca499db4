#pragma once

// The key commands of the page: the user's own service keys in the
// credential store, and whether a login session exists. Each is made ready
// where the page's call arrives and runs on the store's thread, which answers
// it: the store may keep a caller waiting (a locked keyring asks for its
// password), the window never; the page's key calls run, and are answered, in
// the order sent.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/serial_thread.hpp"
#include "util/expected.hpp"

namespace commands {

// They serve only "riot_key", "anthropic_key" and "humelo_key"; any other
// account (the session token above all) is refused with this text and the
// store is not touched. Otherwise an error is the store's own text.
inline constexpr std::string_view refused_account_text =
    "지원하지 않는 키 이름입니다. riot_key, anthropic_key, humelo_key만 사용할 수 있습니다.";
bool is_api_key_account(std::string_view account);

// "get_api_key" {account}: the key, "" when there is none or the store fails.
runtime::serial_call<util::expected<std::string, std::string>> get_api_key(std::string account);
// "set_api_key" {account, value}: creates or replaces the key, as given.
runtime::serial_call<util::expected<void, std::string>> set_api_key(std::string account, std::string value);
// "delete_api_key" {account}: a missing key is an error.
runtime::serial_call<util::expected<void, std::string>> delete_api_key(std::string account);

// "auth_status": whether a session token exists; the token never leaves. A
// read of the token already under way (the one made at start-up) answers it.
runtime::serial_call<bool> auth_status();

}  // namespace commands
