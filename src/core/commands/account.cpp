#include "commands/account.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "backend/account.hpp"
#include "backend/client.hpp"
#include "backend/providers.hpp"
#include "backend/session.hpp"
#include "http/status.hpp"
#include "json_value/json_value.hpp"
#include "runtime/runtime.hpp"

namespace commands {

namespace {

using backend::account::AccountClient;
using nlohmann::json;
using runtime::awaitable;

bool is_success(long status) { return status >= 200 && status <= 299; }

util::unexpected<std::string> fail(std::string text) { return util::unexpected(std::move(text)); }

// The credential store may keep its caller waiting (it talks to the keyring's
// service): it is called on its own thread.
awaitable<std::optional<std::string>> stored_token() {
  auto question = backend::session::ask_session_token();
  co_return co_await runtime::run(std::move(question));
}

// The login answers that failed on the way: none came ("{prefix}{error}"),
// or one came whose body broke off.
std::string login_failure(const http::error& e, std::string_view prefix) {
  if (e.answer_status == 0) return std::string(prefix) + e.message;
  if (is_success(e.answer_status)) return e.message;
  return std::string(request_failed_text);  // an error answer without a readable body
}

// The account answers that failed on the way: a network error, or an
// error answer whose body broke off, read as one without a message.
std::string account_failure(const http::error& e) {
  if (e.answer_status != 0 && !is_success(e.answer_status)) return "서버 응답 " + http::status_text(e.answer_status);
  return backend::ServiceError::network(e).text();
}

// A success answer's body as JSON, or the rejection text.
util::expected<json, std::string> parsed_answer(const http::response& res) {
  auto doc = json_value::parse(res.body);
  if (!doc) {
    http::error e{http::error_kind::network, backend::account::decode_error(doc.error())};
    return fail(backend::ServiceError::network(std::move(e)).text());
  }
  return std::move(*doc);
}

}  // namespace

std::string response_error_message(const http::response& res) {
  const json body = json_value::parse_or_discarded(res.body);
  if (body.is_object()) {
    if (auto it = body.find("message"); it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(request_failed_text);
}

awaitable<util::expected<void, std::string>> request_login_code(std::string email) {
  const auto client = AccountClient::installed();
  auto res = co_await client.request_code(std::move(email));
  // A success is answered on its status: the client reads no body of it.
  if (!res) co_return fail(login_failure(res.error(), "코드 요청 실패: "));
  if (!res->ok()) co_return fail(response_error_message(*res));
  co_return util::expected<void, std::string>{};
}

awaitable<util::expected<bool, std::string>> verify_login_code(std::string email, std::string code) {
  const auto client = AccountClient::installed();
  auto res = co_await client.verify(std::move(email), std::move(code));
  if (!res) co_return fail(login_failure(res.error(), "인증 실패: "));
  if (!res->ok()) co_return fail(response_error_message(*res));
  auto answer = backend::account::read_verify_answer(res->body);
  if (!answer) co_return fail(std::move(answer.error()));
  // The store's thread reads the token where it lies, in this frame.
  const std::string& token = answer->sessionToken;
  auto save = [&token] { return backend::session::save_session_token(token); };
  auto saved = co_await secure_store::on_store_thread(std::move(save), runtime::at_exit::finish);
  if (!saved) co_return fail(std::move(saved.error()));
  co_return answer->isNewAccount;
}

awaitable<void> logout() {
  if (auto token = co_await stored_token()) {
    const auto client = AccountClient::installed();
    // Whatever the backend says, or if it says nothing within the logout
    // time-out, the session ends here.
    (void)co_await client.logout(std::move(*token));
  }
  auto clear = [] { (void)backend::session::clear_session_token(); };
  co_await secure_store::on_store_thread(std::move(clear), runtime::at_exit::finish);
}

awaitable<util::expected<json_value::json_text, std::string>> backend_credit_balance() {
  auto token = co_await stored_token();
  if (!token) co_return fail(std::string(backend::client::login_required));
  const auto client = AccountClient::installed();
  auto res = co_await client.me(std::move(*token));
  if (!res) co_return fail(account_failure(res.error()));
  if (!res->ok()) co_return fail(backend::client::error_message(*res));
  auto answer = parsed_answer(*res);
  if (!answer) co_return fail(std::move(answer.error()));
  co_return json_value::json_text{std::to_string(credits_of(*answer))};
}

awaitable<util::expected<std::string, std::string>> create_checkout_url(std::int64_t amountKrw) {
  auto token = co_await stored_token();
  if (!token) co_return fail(std::string(backend::client::login_required));
  const auto client = AccountClient::installed();
  auto res = co_await client.checkout(std::move(*token), amountKrw);
  if (!res) co_return fail(account_failure(res.error()));
  if (!res->ok()) co_return fail(backend::client::error_message(*res));
  auto answer = parsed_answer(*res);
  if (!answer) co_return fail(std::move(answer.error()));
  co_return checkout_address(client.base_url(), *answer);
}

std::int64_t credits_of(const json& answer) {
  if (!answer.is_object()) return 0;
  const auto it = answer.find("credits");
  if (it == answer.end()) return 0;
  // nlohmann reads 12 as unsigned, -3 as signed, 12.5, 1e2 and anything
  // beyond the 64-bit range as floating point.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

bool is_plain_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return false;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::string checkout_address(std::string_view base, const json& answer) {
  std::string address(base);
  if (!answer.is_object()) return address;
  const auto it = answer.find("checkoutUrl");
  if (it == answer.end() || !it->is_string()) return address;
  const auto& path = it->get_ref<const std::string&>();
  if (is_plain_path(path)) address += path;
  return address;
}

}  // namespace commands
