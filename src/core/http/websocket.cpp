// The program's only Beast WebSocket code (it is slow to compile; keep it
// here).

#include "http/websocket.hpp"

#include <algorithm>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace http {

namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);

// The step name leads the message, so a failed connect reads "connect: " followed by the system's
// own text.
util::unexpected<error> failure(error_kind kind, std::string what, const runtime::error_code& ec) {
  return util::unexpected(error{kind, std::move(what) + ": " + ec.message()});
}

util::unexpected<error> failure(error_kind kind, std::string what) {
  return util::unexpected(error{kind, std::move(what)});
}

// The explicit length 3 puts the NUL into the searched set; without it the view would end before
// that character. A break inside a name or value would start a new header line in the handshake
// request.
bool has_line_break(const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

}  // namespace

struct websocket::impl {
  impl(const asio::any_io_executor& ex, asio::ssl::context c) : ctx(std::move(c)), ws(ex, ctx) {}

  // Must stay declared before ws, which is constructed from it: members are initialised in
  // declaration order.
  asio::ssl::context ctx;
  bws::stream<asio::ssl::stream<beast::tcp_stream>> ws;
  // Kept between reads so that its storage is reused; because it is shared, one read() at a time
  // may be under way.
  beast::flat_buffer buffer;
};

websocket::websocket(std::unique_ptr<impl> p) : p_(std::move(p)) {}
// The special members are defaulted here because unique_ptr needs the complete impl to delete it.
// A moved-from websocket holds null, so neither send_text() nor read() may be called on it.
websocket::websocket(websocket&&) noexcept = default;
websocket& websocket::operator=(websocket&&) noexcept = default;
websocket::~websocket() = default;

// The parameters are taken by value, so they live in the coroutine's frame across every
// suspension. `tls` must not be null. Address, headers and TLS settings are checked before the
// first byte goes out, and each early return drops whatever was opened so far.
awaitable<result<websocket>> websocket::connect(target to, header_list headers,
                                                std::shared_ptr<const websocket_tls> tls,
                                                std::optional<milliseconds> handshake_timeout) {
  runtime::error_code ec;
  // Parses a literal address without any look-up, so a host name ends here as invalid_request.
  const auto address = asio::ip::make_address(to.address, ec);
  if (ec) co_return failure(error_kind::invalid_request, "not an IP address: " + to.address);
  for (const auto& [k, v] : headers)
    if (k.empty() || has_line_break(k) || has_line_break(v))
      co_return failure(error_kind::invalid_request, "invalid header");

  asio::ssl::context ctx(asio::ssl::context::tls_client);
  SSL_CTX* native = ctx.native_handle();
  if (!configure_tls(native, tls->trusted)) co_return failure(error_kind::tls, "no certificate in the trust anchor");
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  // OpenSSL returns 1 when it accepts the list. An empty string skips the call, which leaves the
  // library's default schemes in place.
  if (!tls->signature_algorithms.empty() && SSL_CTX_set1_sigalgs_list(native, tls->signature_algorithms.c_str()) != 1)
    co_return failure(error_kind::invalid_request, "unknown signature schemes: " + tls->signature_algorithms);

  // The socket runs on the executor of the awaiting coroutine. `native` was configured before this
  // move because the stream takes its settings from the context when it is built.
  auto p = std::make_unique<impl>(co_await asio::this_coro::executor, std::move(ctx));
  auto& stream = beast::get_lowest_layer(p->ws);
  // Set once and not renewed between the steps: with 5 s, a connect that takes 2 s leaves 3 s for
  // both handshakes. Unset, no deadline applies.
  if (handshake_timeout) stream.expires_after(*handshake_timeout);

  if (auto [e] = co_await stream.async_connect(tcp::endpoint(address, to.port), as_tuple); e)
    co_return failure(e == beast::error::timeout ? error_kind::timeout : error_kind::connect, "connect", e);

  // An IP address is not sent as a server name; the certificate's names are
  // compared with it only when the trust asks for that.
  SSL* ssl = p->ws.next_layer().native_handle();
  // Has to precede the handshake, during which the certificate is verified.
  if (tls->trusted.check_host) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), to.address.c_str());
  if (auto [e] = co_await p->ws.next_layer().async_handshake(asio::ssl::stream_base::client, as_tuple); e)
    co_return failure(e == beast::error::timeout ? error_kind::timeout : error_kind::tls, "TLS handshake", e);

  // set() replaces a field of the same name, so of two entries with equal names the later one is
  // sent.
  p->ws.set_option(bws::stream_base::decorator([headers = std::move(headers)](bws::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  // The port is written out even when it is 443.
  const std::string host = to.address + ":" + std::to_string(to.port);
  if (auto [e] = co_await p->ws.async_handshake(host, to.path, as_tuple); e)
    co_return failure(e == beast::error::timeout ? error_kind::timeout : error_kind::network, "WebSocket handshake", e);

  // From here on the WebSocket layer's own time-outs apply, all off.
  stream.expires_never();
  // Without expires_never() above, the handshake deadline would still run and cut off a later
  // read. With these options a silent server keeps read() waiting indefinitely.
  p->ws.set_option(bws::stream_base::timeout{bws::stream_base::none(), bws::stream_base::none(), false});
  co_return websocket(std::move(p));
}

// `text` is owned by the coroutine, so the buffer handed to async_write stays valid until the
// write is done.
awaitable<result<void>> websocket::send_text(std::string text) {
  p_->ws.text(true);
  if (auto [e, n] = co_await p_->ws.async_write(asio::buffer(text), as_tuple); e)
    co_return failure(error_kind::network, "send", e);
  co_return result<void>{};
}

awaitable<result<websocket_message>> websocket::read() {
  // async_read appends to the buffer; without this the previous message would precede the new one.
  p_->buffer.clear();
  if (auto [e, n] = co_await p_->ws.async_read(p_->buffer, as_tuple); e)
    co_return failure(error_kind::network, e == bws::error::closed ? "closed by the server" : "read", e);
  // got_text() describes the message just read, and the data is copied out so that the next read
  // may reuse the buffer.
  co_return websocket_message{p_->ws.got_text(), beast::buffers_to_string(p_->buffer.data())};
}

}  // namespace http
