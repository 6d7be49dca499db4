#pragma once

// The account commands of the page: the e-mail login, logout, the credit
// balance and the checkout address, all against the backend's account calls
// (backend/account.hpp). The session token they write and clear is the
// session store's (backend/session.hpp); it never reaches the page.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "json_value/writer.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace commands {

inline constexpr std::string_view request_failed_text = "요청 실패";

// The text of a failed login answer: the body's string "message" unchanged
// (the empty text included), else "요청 실패". The status never shows.
std::string response_error_message(const http::response& res);

// "request_login_code" {email}: asks the backend to mail a code; null.
// "코드 요청 실패: {}" when no answer comes; an error answer's message.
runtime::awaitable<util::expected<void, std::string>> request_login_code(std::string email);

// "verify_login_code" {email, code}: stores the session token of the answer
// and answers its isNewAccount. "인증 실패: {}" when no answer comes; an
// error answer's message; the description of an answer that does not decode
// or the store's error text, each without prefix (nothing stored then).
runtime::awaitable<util::expected<bool, std::string>> verify_login_code(std::string email, std::string code);

// "logout": tells the backend when a token is stored (the answer, or its
// absence, is not looked at), then forgets the token. Never fails.
runtime::awaitable<void> logout();

// "backend_credit_balance": the account's credits as a JSON integer.
// "로그인이 필요합니다" without a token; "네트워크 오류: {}" when no answer
// comes or a success does not parse; an error answer's message, else
// "서버 응답 {code} {reason}".
runtime::awaitable<util::expected<json_value::json_text, std::string>> backend_credit_balance();

// "create_checkout_url" {amountKrw}: the address of the payment page,
// failing as the balance does.
runtime::awaitable<util::expected<std::string, std::string>> create_checkout_url(std::int64_t amountKrw);

// The balance of an account answer: "credits" when it is an integer
// written without fraction or exponent within the signed 64-bit range;
// 0 for anything else.
std::int64_t credits_of(const nlohmann::json& answer);

// Whether `path` may follow the backend's address in the browser: it starts
// with exactly one "/" and holds no "\" and no control character, so it
// cannot name another host.
bool is_plain_path(std::string_view path);

// The payment page: `base` followed by the answer's "checkoutUrl" when that
// is a plain path; `base` alone for anything else.
std::string checkout_address(std::string_view base, const nlohmann::json& answer);

}  // namespace commands
