// Beast on both sides of the test connection: kept to this one file.

#include "support/fake_league_client.hpp"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/tls1.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "runtime/asio.hpp"
#include "support/test_certs.hpp"

namespace test_support {

namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace bws = beast::websocket;
using tcp = asio::ip::tcp;
using tls_stream = beast::ssl_stream<beast::tcp_stream>;
using runtime::awaitable;

// Turns a failed await into an error code in the returned tuple instead of an exception, so a
// closed socket ends a loop through a plain check.
constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);
// Compared byte for byte with a WebSocket's first message: the same JSON spaced differently is
// recorded but does not count as a subscription.
constexpr std::string_view subscribe = R"([5, "OnJsonApiEvent"])";

std::string basic(std::string_view password) {
  const std::string plain = "riot:" + std::string(password);
  // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes a
  // terminating NUL. With password "abc" the plain text has 8 bytes, so the buffer is 4 * 3 + 1 =
  // 13; the call returns 12 and the resize below drops the NUL.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  out.resize(static_cast<std::size_t>(n));
  return "Basic " + out;
}

}  // namespace

// Puts the name between quotes without escaping it, so a name with a quote or backslash would give
// broken JSON.
fake_league_client::frame fake_league_client::frame::phase(std::string_view name) {
  return phase_json("\"" + std::string(name) + "\"");
}

// The text goes in unchecked, so whatever is passed, valid JSON or not, becomes the value of
// "data".
fake_league_client::frame fake_league_client::frame::phase_json(std::string_view data_json) {
  return text(R"([8,"OnJsonApiEvent",{"data":)" + std::string(data_json) +
              R"(,"eventType":"Update","uri":"/lol-gameflow/v1/gameflow-phase"}])");
}

// One thread runs io and with it every coroutine and socket. The test's thread reaches that side
// only through on_io(); what both sides touch directly is guarded by m. No lock is held across a
// co_await, since that would keep the mutex while other coroutines run.
struct fake_league_client::impl {
  explicit impl(certificate cert, std::string pw) : password(std::move(pw)) {
    const key_pair* kp = &test_certs().leaf;
    if (cert == certificate::other_ca) kp = &test_certs().other_leaf;
    if (cert == certificate::ed448_only) kp = &test_certs().ed448_leaf;
    if (cert == certificate::legacy) {
      // OpenSSL refuses to serve a SHA-1 chain at its usual security level.
      SSL_CTX_set_security_level(ssl.native_handle(), 0);
      kp = &legacy_certs().leaf;
    }
    ssl.use_certificate_chain(asio::buffer(kp->cert_pem));
    ssl.use_private_key(asio::buffer(kp->key_pem), asio::ssl::context::pem);
    // OpenSSL calls this at the start of the handshake, so the hello is recorded even when the
    // handshake fails later. It keeps a raw pointer to this object, which therefore must not move.
    SSL_CTX_set_client_hello_cb(ssl.native_handle(), &impl::on_client_hello, this);

    routes["/lol-summoner/v1/current-summoner"] = {
        200, R"({"displayName":"테스트","gameName":"테스트","tagLine":"KR1","summonerId":12345,"summonerLevel":300})"};
    routes["/lol-gameflow/v1/session"] = {404, std::string(no_session_body)};

    // Binds before the thread starts, so port() is valid as soon as the constructor returns, and a
    // connection made before io runs waits in the backlog.
    listen();
    thread = std::thread([this] { io.run(); });
  }

  ~impl() {
    // Makes run() return with the coroutines still suspended. Only after the join may this thread
    // touch the members that belong to the io thread.
    io.stop();
    thread.join();
    // Sockets must go before their io_context; what the sessions still hold
    // goes with it.
    closers.clear();
    subscribed.clear();
    acceptor.reset();
  }

  static int on_client_hello(SSL* s, int*, void* arg) {
    auto* self = static_cast<impl*>(arg);
    client_hello h;
    const unsigned char* out = nullptr;
    std::size_t len = 0;
    // The extension holds a two-byte list length, then two-byte codes, high byte first. The bytes
    // 00 04 04 03 08 04 give len 6 and n 4, and the loop stores 0x0403 and 0x0804. The min keeps a
    // length larger than the data from reading past its end; an odd last byte is dropped.
    if (SSL_client_hello_get0_ext(s, TLSEXT_TYPE_signature_algorithms, &out, &len) == 1 && len >= 2) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(out[0] << 8 | out[1]), len - 2);
      for (std::size_t i = 2; i + 1 < 2 + n; i += 2)
        h.signature_schemes.push_back(static_cast<std::uint16_t>(out[i] << 8 | out[i + 1]));
    }
    h.server_name = SSL_client_hello_get0_ext(s, TLSEXT_TYPE_server_name, &out, &len) == 1;
    std::lock_guard lock(self->m);
    // Each hello replaces the one before, so the last connection wins.
    self->hello = std::move(h);
    return SSL_CLIENT_HELLO_SUCCESS;
  }

  // ---- on the io thread ----

  void listen() {
    // Port 0 lets the system pick a free port, again on each restart.
    auto a = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor = a;
    {
      std::lock_guard lock(m);
      port = a->local_endpoint().port();
    }
    // The loop shares ownership of the acceptor, so the reset in close_all() cannot destroy it
    // while an accept is still pending.
    asio::co_spawn(io, accept_loop(a), asio::detached);
  }

  // Must run on the io thread. Closing the sockets makes the pending operations fail, and each
  // coroutine then ends by itself, after this function has returned.
  void close_all() {
    if (acceptor) {
      beast::error_code ignored;
      acceptor->close(ignored);
      acceptor.reset();
    }
    // Leaves an empty map for connections made after a restart. Old sessions still erase their id
    // later, which does nothing, as ids are not reused.
    auto open = std::move(closers);
    closers.clear();
    for (auto& [id, close] : open) close();
  }

  awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> a) {
    for (;;) {
      auto [ec, sock] = co_await a->async_accept(as_tuple);
      if (ec) co_return;
      asio::co_spawn(io, session(std::move(sock)), asio::detached);
    }
  }

  // Computed anew for each request, so it follows the password set by restart().
  std::string expected_authorization() {
    std::lock_guard lock(m);
    return basic(password);
  }

  awaitable<void> session(tcp::socket sock) {
    const auto id = next_id++;
    auto stream = std::make_shared<tls_stream>(std::move(sock), ssl);
    // Registered before the handshake, so that stop() also reaches a client that is still
    // negotiating TLS.
    closers[id] = [stream] {
      beast::error_code ignored;
      beast::get_lowest_layer(*stream).socket().close(ignored);
    };
    if (auto [ec] = co_await stream->async_handshake(asio::ssl::stream_base::server, as_tuple); ec) {
      closers.erase(id);
      co_return;
    }
    {
      std::lock_guard lock(m);
      ++handshakes;
    }
    // Lives outside the loop because a read may already take in bytes of the next request on the
    // same connection.
    beast::flat_buffer buf;
    for (;;) {
      bhttp::request<bhttp::string_body> req;
      if (auto [ec, n] = co_await bhttp::async_read(*stream, buf, req, as_tuple); ec) break;
      const bool authorized = req[bhttp::field::authorization] == expected_authorization();
      const bool upgrade = bws::is_upgrade(req);
      {
        std::lock_guard lock(m);
        // Recorded before the answer is written and whatever it will be, so refused requests show
        // up too.
        reqs.push_back({std::string(req.target()), authorized, upgrade});
      }
      // An upgrade without the right authorization falls through to the 401 below.
      if (upgrade && authorized) {
        // The stream is moved from here on, so this coroutine must not use it again;
        // websocket_session() also takes over removing the closer.
        auto ws = std::make_shared<bws::stream<tls_stream>>(std::move(*stream));
        co_await websocket_session(std::move(ws), std::move(req), id);
        co_return;
      }
      bhttp::response<bhttp::string_body> res;
      res.version(req.version());
      res.set(bhttp::field::content_type, "application/json");
      if (!authorized) {
        res.result(bhttp::status::unauthorized);
        res.body() = R"({"errorCode":"RPC_ERROR","httpStatus":401,"message":"unauthorized"})";
      } else {
        std::lock_guard lock(m);
        // Matches the whole target, query included: a route for "/a" does not answer "/a?x=1". The
        // method plays no part.
        auto it = routes.find(std::string(req.target()));
        res.result(it == routes.end() ? 404 : static_cast<unsigned>(it->second.first));
        res.body() = it == routes.end() ? std::string(no_session_body) : it->second.second;
      }
      // A refused upgrade ends the connection even if the client asked to keep it alive.
      res.keep_alive(req.keep_alive() && !upgrade);
      // Sets Content-Length from the body, so it has to come after the body is filled in.
      res.prepare_payload();
      if (auto [ec, n] = co_await bhttp::async_write(*stream, res, as_tuple); ec || !res.keep_alive()) break;
    }
    closers.erase(id);
  }

  awaitable<void> websocket_session(std::shared_ptr<bws::stream<tls_stream>> ws, bhttp::request<bhttp::string_body> req,
                                    std::uint64_t id) {
    // Replaces the closer set by session(), whose stream has been moved from.
    closers[id] = [ws] {
      beast::error_code ignored;
      beast::get_lowest_layer(*ws).socket().close(ignored);
    };
    beast::flat_buffer buf;
    bool closed = false;
    if (auto [ec] = co_await ws->async_accept(req, as_tuple); ec) closed = true;
    if (!closed) {
      if (auto [ec, n] = co_await ws->async_read(buf, as_tuple); ec) closed = true;
    }
    if (!closed) {
      const std::string first = beast::buffers_to_string(buf.data());
      std::vector<frame> script;
      {
        std::lock_guard lock(m);
        // Whatever the first message is, it gets recorded; one other than the subscribe text takes
        // no script, and its connection just stays open.
        firsts.push_back(first);
        if (first == subscribe) {
          ++subscriptions;
          if (!scripts.empty()) {
            script = std::move(scripts.front());
            scripts.pop_front();
          }
        }
      }
      cv.notify_all();
      // Also false after a scripted close frame, in which case the read loop is skipped.
      closed = !co_await send(*ws, script);
      // Joining only after the script has gone out keeps push() from writing in the middle of it.
      // The subscription was counted earlier, so wait_subscriptions() can return before push()
      // reaches this socket.
      if (!closed && first == subscribe) subscribed[id] = ws;
    }
    // Reading answers the client's control frames and notices its end.
    while (!closed) {
      // Later messages are dropped; without this they would pile up in the buffer.
      buf.clear();
      if (auto [ec, n] = co_await ws->async_read(buf, as_tuple); ec) closed = true;
    }
    subscribed.erase(id);
    closers.erase(id);
  }

  // Sends `frames` in order; false once the connection is closed or broken.
  static awaitable<bool> send(bws::stream<tls_stream>& ws, const std::vector<frame>& frames) {
    for (const auto& f : frames) {
      beast::error_code ec;
      switch (f.type) {
        case frame::kind::text:
        case frame::kind::binary: {
          // Sets the opcode for the next write: text when true, binary when false.
          ws.text(f.type == frame::kind::text);
          auto [e, n] = co_await ws.async_write(asio::buffer(f.data), as_tuple);
          ec = e;
          break;
        }
        case frame::kind::ping: {
          auto [e] = co_await ws.async_ping({}, as_tuple);
          ec = e;
          break;
        }
        // Runs the closing handshake and ends the list, so frames after a close are not sent.
        case frame::kind::close: {
          auto [e] = co_await ws.async_close(bws::close_code::normal, as_tuple);
          (void)e;
          co_return false;
        }
      }
      if (ec) co_return false;
    }
    co_return true;
  }

  // Takes its arguments by value because it goes on after push() has returned. A failed send needs
  // no handling here: the session's own read ends on the broken connection.
  static awaitable<void> push_to(std::shared_ptr<bws::stream<tls_stream>> ws, std::vector<frame> frames) {
    (void)co_await send(*ws, frames);
  }

  template <class F>
  auto on_io(F f) {
    // Runs f on the io thread and blocks until it is done, passing on its result or exception.
    // Calling it from the io thread would wait forever.
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(io, [&task] { task(); });
    return result.get();
  }

  asio::ssl::context ssl{asio::ssl::context::tls_server};

  // Shared with the test's thread.
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::string password;
  std::uint16_t port = 0;
  // Request target to status and body.
  std::map<std::string, std::pair<int, std::string>> routes;
  std::deque<std::vector<frame>> scripts;
  std::vector<std::string> firsts;
  std::vector<request_record> reqs;
  std::size_t handshakes = 0;
  std::size_t subscriptions = 0;
  std::optional<client_hello> hello;

  // The io thread's own.
  std::shared_ptr<tcp::acceptor> acceptor;
  // Keeps counting across restarts, so that an old session cannot erase a new one's entries.
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::function<void()>> closers;  // the open connections
  // The WebSockets that subscribed and have had their script.
  std::map<std::uint64_t, std::shared_ptr<bws::stream<tls_stream>>> subscribed;

  // Last, so that it goes first: the sessions it still holds go while the
  // rest is there.
  asio::io_context io;
  std::thread thread;
};

fake_league_client::fake_league_client(certificate cert, std::string password)
    : p_(std::make_shared<impl>(cert, std::move(password))) {}

fake_league_client::~fake_league_client() = default;

std::uint16_t fake_league_client::port() const {
  std::lock_guard lock(p_->m);
  return p_->port;
}

std::string fake_league_client::password() const {
  std::lock_guard lock(p_->m);
  return p_->password;
}

void fake_league_client::write_lockfile(const std::filesystem::path& file, std::string_view protocol) const {
  // port() and password() each lock m, so it must not be held here. The temporary stream closes at
  // the end of the statement, so the file is complete on return. The process id is that of the
  // test itself.
  std::ofstream(file, std::ios::trunc) << "LeagueClient:" << ::getpid() << ':' << port() << ':' << password() << ':'
                                       << protocol;
}

void fake_league_client::route(std::string path, int status, std::string body) {
  std::lock_guard lock(p_->m);
  p_->routes[std::move(path)] = {status, std::move(body)};
}

void fake_league_client::add_script(std::vector<frame> frames) {
  std::lock_guard lock(p_->m);
  p_->scripts.push_back(std::move(frames));
}

void fake_league_client::push(std::vector<frame> frames) {
  p_->on_io([p = p_.get(), frames = std::move(frames)] {
    // Each socket gets its own copy of the frames. push() returns once the sends are started, not
    // when they are finished.
    for (const auto& [id, ws] : p->subscribed) asio::co_spawn(p->io, impl::push_to(ws, frames), asio::detached);
  });
}

void fake_league_client::stop() {
  p_->on_io([p = p_.get()] { p->close_all(); });
}

std::uint16_t fake_league_client::restart(std::string password) {
  return p_->on_io([p = p_.get(), pw = std::move(password)]() mutable {
    // Closing, changing the password and listening happen in one task on the io thread, so no
    // connection to the new port is checked against the old password. Routes, unused scripts and
    // records carry over.
    p->close_all();
    {
      // This lock must end before listen(), which takes the same non-recursive mutex.
      std::lock_guard lock(p->m);
      p->password = std::move(pw);
    }
    p->listen();
    std::lock_guard lock(p->m);
    return p->port;
  });
}

bool fake_league_client::wait_subscriptions(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(p_->m);
  // Counts from construction on, across restarts: to wait for one more after a restart, n must
  // include the earlier ones.
  return p_->cv.wait_for(lock, limit, [&] { return p_->subscriptions >= n; });
}

std::vector<std::string> fake_league_client::first_frames() const {
  std::lock_guard lock(p_->m);
  return p_->firsts;
}

std::vector<fake_league_client::request_record> fake_league_client::requests() const {
  std::lock_guard lock(p_->m);
  return p_->reqs;
}

std::size_t fake_league_client::tls_handshakes() const {
  std::lock_guard lock(p_->m);
  return p_->handshakes;
}

std::optional<fake_league_client::client_hello> fake_league_client::last_client_hello() const {
  std::lock_guard lock(p_->m);
  return p_->hello;
}

}  // namespace test_support
