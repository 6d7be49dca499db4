#pragma once

// HTTP(S) client on libcurl's multi interface, driven by Asio.
//
// One client holds one connection cache and one trust setting. Requests are
// coroutines: aborting the awaiting task ends the transfer at once, and no
// callback of the request runs after the task has resumed. Every failure is a
// value; nothing throws except the abort itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/asio.hpp"
#include "util/expected.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace http {

using runtime::awaitable;
using header_list = std::vector<std::pair<std::string, std::string>>;
using std::chrono::milliseconds;

struct request {
  std::string method = "GET";
  std::string url;
  header_list headers;
  std::string body;
  // Unset: wait as long as it takes.
  std::optional<milliseconds> connect_timeout;
  std::optional<milliseconds> timeout;  // the whole exchange
  std::size_t max_body = 64u << 20;
  // Off by default; when on, only https targets are followed.
  bool follow_redirects = false;
  // Ask for a compressed answer and hand on its decoded body. Off: no
  // Accept-Encoding goes out and the body comes as sent, so that its bytes
  // are the ones its Content-Length counts.
  bool compressed = true;
};

struct response {
  long status = 0;
  std::string reason;
  header_list headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  bool ok() const { return status >= 200 && status <= 299; }
};

// `status`: a final status the caller counts as failure (see status_error).
enum class error_kind { invalid_request, connect, timeout, tls, too_large, network, file, status };

struct error {
  error_kind kind;
  std::string message;
  // When the failure came after the answer's head (its body broke off, ran
  // too long or was refused): that answer's status; 0 when no answer came.
  long answer_status = 0;
};

// The error for an answer whose status the caller does not accept:
// {status, "서버 응답 {code} {reason}"}.
error status_error(long status);

// True when `value` may go out as a header value: it holds no control
// character but the tab (so no line break) and no DEL. A request with any
// other header value fails before anything is sent.
bool valid_header_value(std::string_view value);

// The scheme and host of an absolute address as the client itself reads
// it (lower-case scheme; an IPv6 host keeps its brackets, "[::1]").
struct url_parts {
  std::string scheme;
  std::string host;
};
std::optional<url_parts> split_url(std::string_view url);

// True for this machine's own address as a host of split_url: 127.0.0.1,
// localhost (in any case) and [::1].
bool is_loopback_host(std::string_view host);

template <class T>
using result = util::expected<T, error>;

// Whom the client trusts for TLS.
struct trust {
  // The system's root certificates.
  static trust system_roots() { return {}; }
  // These PEM certificates and nothing else; `check_host` compares the
  // certificate's names with the address.
  static trust anchor(std::string pem, bool check_host = true) { return {std::move(pem), check_host}; }
  // The profile of this machine's loopback services (the League client, the
  // game's Live Client Data), built here and nowhere else: `pem` and nothing
  // else. Their root is dedicated to these endpoints and the names in their
  // certificates are not 127.0.0.1, so names are not compared. That root is
  // an X.509 version 1 certificate signing with SHA-1, which OpenSSL's
  // default security level refuses; this profile, and only this one, lowers
  // the level so that such a chain verifies. Never for remote services.
  static trust loopback(std::string pem) { return {std::move(pem), false, true}; }

  std::optional<std::string> anchor_pem;
  bool check_host = true;
  // OpenSSL security level 0: SHA-1 signatures and short keys pass.
  bool legacy_algorithms = false;
};

// Applies `t` to an OpenSSL client context (an SSL_CTX): peer verification
// on; with an anchor, a certificate store holding the anchor's certificates
// and nothing else (no system roots, no folder); the security level lowered
// for `legacy_algorithms`. False, and the context unusable, when the anchor
// holds no certificate. The HTTP client and the WebSocket client both set up
// their TLS here.
bool configure_tls(ssl_ctx_st* ctx, const trust& t);

// Whether `pem` holds at least one certificate.
bool holds_certificate(const std::string& pem);

struct progress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // when the server announced it
};

// Where a streamed body goes (see client::stream). Both calls run on the
// client's strand while the transfer is under way: they must not wait for
// anything but their own short work. An error either returns ends the
// transfer, which then fails with exactly that error.
struct body_sink {
  // Once, when the head of a 2xx answer is in, before any of its body: the
  // status and headers, and the length the answer announces (none when it
  // announces no Content-Length).
  std::function<util::expected<void, error>(const response& head, std::optional<std::uint64_t> length)> head;
  // Every piece of that body, in order, as it arrives.
  std::function<util::expected<void, error>(std::string_view piece)> piece;
};

// Whether a client's requests go through the proxy that the environment
// names (https_proxy, http_proxy, all_proxy, minus no_proxy), as users behind
// a proxy expect of remote services, or always straight to the server, as
// for this machine's own loopback services. Either way a request to a
// loopback host (is_loopback_host) goes straight: what it carries stays on
// this machine.
enum class proxy { from_environment, none };

namespace detail {
class engine;
}

class client {
 public:
  // Fails only when the TLS back end cannot be set up.
  static util::expected<client, std::string> create(const asio::any_io_executor& ex, trust t = trust::system_roots(),
                                                    proxy p = proxy::from_environment);

  awaitable<result<response>> send(request req) const;

  // Streams the body into `file` (created or truncated; removed again on
  // failure). The response's body stays empty. `on_progress` runs on the
  // client's strand after every received block.
  awaitable<result<response>> download(request req, std::filesystem::path file,
                                       std::function<void(const progress&)> on_progress = {}) const;

  // Hands the body of a 2xx answer to `sink` piece by piece instead of
  // keeping it. An answer of any other status comes back as from send()
  // (its body within `max_body`) and the sink hears nothing of it.
  awaitable<result<response>> stream(request req, body_sink sink) const;

 private:
  explicit client(std::shared_ptr<detail::engine> e) : e_(std::move(e)) {}
  std::shared_ptr<detail::engine> e_;
};

}  // namespace http
