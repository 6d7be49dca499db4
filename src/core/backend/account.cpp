/*
 * Sends the login, credit and checkout calls and decodes the answer to a verify. The constructor
 * fixes the base address and the time-outs; each call then starts from `make`, adds the token,
 * JSON body and overall time-out it needs, and passes the request to the HTTP client.
 * `request_code` streams so that it can stop at the head of a success, while the other calls use a
 * plain send. The body of a verify answer is decoded separately, by `read_verify_answer`, which
 * describes a failure as text.
 */
#include "backend/account.hpp"

#include <utility>

#include "backend/providers.hpp"
#include "json_value/json_value.hpp"
#include "wiring/services.hpp"

namespace backend::account {

namespace {

using nlohmann::json;
using runtime::awaitable;

// Account answers are small; anything bigger is no answer of the backend.
constexpr std::size_t max_answer = 1u << 20;

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

}  // namespace

std::string decode_error(std::string_view detail) {
  std::string out(body_decode_error);
  out += ": ";
  out += detail;
  return out;
}

const json_value::schema<VerifyCodeResponse>& VerifyCodeResponse::json_schema() {
  // The order counts: an array answer is matched by position, so the token must stay first and the
  // flag second. `read_verify_answer` uses the same index to name a missing field.
  static constexpr json_value::field<VerifyCodeResponse> fields[] = {
      json_value::member<&VerifyCodeResponse::sessionToken>("sessionToken"),
      json_value::member<&VerifyCodeResponse::isNewAccount>("isNewAccount"),
  };
  static constexpr json_value::schema<VerifyCodeResponse> schema{"VerifyCodeResponse", fields};
  return schema;
}

util::expected<VerifyCodeResponse, std::string> read_verify_answer(std::string_view body) {
  // Kinds, a repeated key and the array's length first; then both keys
  // must be there, which the reader alone does not ask.
  auto answer = json_value::read_text<VerifyCodeResponse>(body);
  if (!answer) return util::unexpected(decode_error(answer.error()));
  const json doc = json_value::parse_or_discarded(body);  // read_text took it: well-formed, shallow
  const auto fields = VerifyCodeResponse::json_schema().fields;
  // An object must contain the key; an array must be longer than the field's index, so a size of 1
  // covers index 0 but not index 1. The first missing field is the one reported: an empty object
  // names `sessionToken`.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool present = doc.is_object() ? doc.contains(fields[i].key) : doc.size() > i;
    if (!present) return util::unexpected(decode_error(missing_field(fields[i].key)));
  }
  return answer;
}

AccountClient::AccountClient(http::client http, const config::endpoints& ep)
    : http_(std::move(http)),
      base_url_(ep.backend),
      connect_timeout_(ep.backend_connect_timeout),
      login_timeout_(ep.login_timeout),
      logout_timeout_(ep.logout_timeout) {}

// Throws if no remote client is installed. The new object keeps its own copies of the base address
// and time-outs, so endpoints installed later do not change it.
AccountClient AccountClient::installed() {
  auto services = wiring::current();
  if (!services->remote) wiring::throw_missing("remote HTTP client");
  return AccountClient(*services->remote, services->endpoints);
}

// The part shared by all five calls. The overall time-out is left at its default here, so a call
// that needs one sets it afterwards. A redirect comes back as the answer itself, and the token is
// not carried on to another address.
http::request AccountClient::make(std::string method, std::string_view path) const {
  return http::request{.method = std::move(method),
                       .url = base_url_ + std::string(path),
                       .connect_timeout = connect_timeout_,
                       .max_body = max_answer,
                       .follow_redirects = false};
}

namespace {

void add_json(http::request& req, const json& body) {
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = json_value::writer().value(body).take();
}

void add_token(http::request& req, const std::string& token) {
  req.headers.emplace_back("Authorization", "Bearer " + token);
}

}  // namespace

awaitable<http::result<http::response>> AccountClient::request_code(std::string email) const {
  auto req = make("POST", request_code_path);
  add_json(req, json{{"email", std::move(email)}});
  req.timeout = login_timeout_;
  // Of a success only the status counts: the exchange ends with its head,
  // whatever its body does. Other answers come whole, for their message.
  http::body_sink head_only{
      .head = [](const http::response&, std::optional<std::uint64_t>) -> util::expected<void, http::error> {
        return util::unexpected(http::error{http::error_kind::status, "the head of a success is all that is read"});
      },
      .piece = {}};
  auto res = co_await http_.stream(std::move(req), std::move(head_only));
  // The refusal from `head` comes back as an error that still carries the answer's status. A 2xx
  // status there is turned back into a response with an empty body; other errors, such as a failed
  // connection, are passed on.
  if (!res && res.error().answer_status >= 200 && res.error().answer_status <= 299) {
    http::response head;
    head.status = res.error().answer_status;
    co_return head;
  }
  co_return res;
}

// Not a coroutine: the request is complete before the awaitable from `send` is handed on.
// `request_code` has to await its result because it still changes it.
awaitable<http::result<http::response>> AccountClient::verify(std::string email, std::string code) const {
  auto req = make("POST", verify_path);
  add_json(req, json{{"code", std::move(code)}, {"email", std::move(email)}});
  req.timeout = login_timeout_;
  return http_.send(std::move(req));
}

awaitable<http::result<http::response>> AccountClient::logout(std::string token) const {
  auto req = make("POST", logout_path);
  add_token(req, token);
  req.timeout = logout_timeout_;
  return http_.send(std::move(req));
}

awaitable<http::result<http::response>> AccountClient::me(std::string token) const {
  auto req = make("GET", me_path);
  add_token(req, token);
  return http_.send(std::move(req));
}

awaitable<http::result<http::response>> AccountClient::checkout(std::string token, std::int64_t amount_krw) const {
  auto req = make("POST", checkout_path);
  add_token(req, token);
  add_json(req, json{{"amountKrw", amount_krw}});
  return http_.send(std::move(req));
}

}  // namespace backend::account
