#pragma once

// The account calls of the vendor's backend: the e-mail login (asking for a
// code, verifying it, logging out), the credit balance and the checkout.
//
// They always go to the endpoints' `backend` base address, never to the
// backendBaseUrl setting. Bodies are compact JSON with their keys in
// ascending order; no request follows a redirect or is retried. Answers come
// back as they are: what they mean to the user is the commands' business.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "json_value/record.hpp"
#include "util/expected.hpp"

namespace backend::account {

inline constexpr std::string_view request_code_path = "/v1/auth/request-code";
inline constexpr std::string_view verify_path = "/v1/auth/verify";
inline constexpr std::string_view logout_path = "/v1/auth/logout";
inline constexpr std::string_view me_path = "/v1/accounts/me";
inline constexpr std::string_view checkout_path = "/v1/payments/toss/checkout";

// The answer of a successful verify. Both keys are required; further keys
// are ignored; the array [token, flag] reads like the object.
struct VerifyCodeResponse {
  std::string sessionToken;  // kept exactly as received
  bool isNewAccount = false;

  static const json_value::schema<VerifyCodeResponse>& json_schema();
};

// The description of a success answer whose body does not decode:
// "error decoding response body: {detail}".
std::string decode_error(std::string_view detail);

// A verify answer's body decoded, or the description of why it does not
// decode ("error decoding response body: missing field `isNewAccount`").
util::expected<VerifyCodeResponse, std::string> read_verify_answer(std::string_view body);

class AccountClient {
 public:
  AccountClient(http::client http, const config::endpoints& ep);
  // Over the installed services' remote client and endpoints.
  static AccountClient installed();

  const std::string& base_url() const { return base_url_; }

  // POST request-code {"email"}, no credential, the login time-out. A 2xx
  // answer is given as soon as its head is in, with an empty body.
  runtime::awaitable<http::result<http::response>> request_code(std::string email) const;
  // POST verify {"code", "email"}, no credential, the login time-out.
  runtime::awaitable<http::result<http::response>> verify(std::string email, std::string code) const;
  // POST logout with the token and no body, the logout time-out.
  runtime::awaitable<http::result<http::response>> logout(std::string token) const;
  // GET the account with the token; the connect time-out only.
  runtime::awaitable<http::result<http::response>> me(std::string token) const;
  // POST checkout {"amountKrw"} with the token; the connect time-out only.
  runtime::awaitable<http::result<http::response>> checkout(std::string token, std::int64_t amount_krw) const;

 private:
  http::request make(std::string method, std::string_view path) const;

  http::client http_;
  std::string base_url_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds login_timeout_;
  std::chrono::milliseconds logout_timeout_;
};

}  // namespace backend::account
