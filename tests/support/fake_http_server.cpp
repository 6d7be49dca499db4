#include "support/fake_http_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "http/status.hpp"
#include "runtime/asio.hpp"
#include "support/test_certs.hpp"

namespace test_support {

using tcp = asio::ip::tcp;
using runtime::awaitable;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(asio::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<std::string> find_header(const header_list& h, std::string_view name) {
  for (const auto& [k, v] : h)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

}  // namespace

std::string generated_bytes(std::uint64_t offset, std::size_t n) {
  // One block of a prime length, repeated: no piece size lines up with it.
  static const std::string block = [] {
    std::string b(65'521, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131 + (i >> 7)) & 0xff);
    return b;
  }();
  std::string out;
  out.reserve(n);
  auto at = static_cast<std::size_t>(offset % block.size());
  while (out.size() < n) {
    const std::size_t take = std::min(n - out.size(), block.size() - at);
    out.append(block, at, take);
    at = 0;
  }
  return out;
}

std::optional<std::string> recorded_request::header(std::string_view name) const { return find_header(headers, name); }

reply reply::json(std::string body, int status) {
  reply r;
  r.status = status;
  // The standard phrase; the program shows its own, whatever a server sends.
  const std::string_view phrase = http::reason_phrase(status);
  r.reason = phrase.starts_with('<') ? "Status" : std::string(phrase);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

reply reply::text(std::string body, int status) {
  reply r = json(std::move(body), status);
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return r;
}

reply reply::stay_silent() {
  reply r;
  r.how = kind::silent;
  return r;
}

struct fake_http_server::impl {
  impl(tls how, const std::string& address)
      : mode(how), acceptor(io, tcp::endpoint(asio::ip::make_address(address), 0)) {
    if (how != tls::none) {
      const auto& certs = test_certs();
      const auto& kp = how == tls::test_ca ? certs.leaf : certs.other_leaf;
      ssl.use_certificate_chain(asio::buffer(kp.cert_pem));
      ssl.use_private_key(asio::buffer(kp.key_pem), asio::ssl::context::pem);
    }
    asio::co_spawn(io, accept_loop(), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  ~impl() {
    io.stop();
    thread.join();
  }

  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Without it a reply of several TLS records waits on the client's
      // delayed ACK (about 40 ms a request).
      sock.set_option(tcp::no_delay(true), ec);
      {
        std::lock_guard lock(m);
        ++connection_count;
      }
      if (mode == tls::none) {
        asio::co_spawn(io, serve_plain(std::move(sock)), asio::detached);
      } else {
        asio::co_spawn(io, serve_tls(std::move(sock)), asio::detached);
      }
    }
  }

  awaitable<void> serve_plain(tcp::socket sock) {
    try {
      co_await serve(sock);
    } catch (...) {
    }
  }

  awaitable<void> serve_tls(tcp::socket sock) {
    try {
      asio::ssl::stream<tcp::socket> s(std::move(sock), ssl);
      co_await s.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      co_await serve(s);
    } catch (...) {
    }
  }

  template <class Stream>
  awaitable<void> serve(Stream& s) {
    std::string buf;
    for (;;) {
      const size_t head_end =
          co_await asio::async_read_until(s, asio::dynamic_buffer(buf), "\r\n\r\n", asio::use_awaitable);
      recorded_request req = parse_head(std::string_view(buf).substr(0, head_end));
      buf.erase(0, head_end);
      size_t length = 0;
      if (auto cl = req.header("Content-Length")) length = std::stoul(*cl);
      if (buf.size() < length)
        co_await asio::async_read(s, asio::dynamic_buffer(buf), asio::transfer_exactly(length - buf.size()),
                                  asio::use_awaitable);
      req.body = buf.substr(0, length);
      buf.erase(0, length);

      reply r = answer(req);
      const bool close = iequals(req.header("Connection").value_or(""), "close");

      // Pending until answered or until the client goes away.
      pending_guard counted(*this);
      if (r.delay.count() > 0) {
        if (!co_await wait_unless_gone(s, r.delay)) co_return;
      }
      if (r.how == reply::kind::silent) {
        (void)co_await wait_unless_gone(s, std::chrono::hours(24));
        co_return;
      }
      if (r.piece > 0 || r.chunked || r.generated > 0) {
        co_await stream_reply(s, r, close);
        if (close || r.how != reply::kind::answer) co_return;
        continue;
      }
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
      for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
      if (!find_header(r.headers, "Content-Length")) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      out += close ? "Connection: close\r\n\r\n" : "\r\n";
      if (r.how == reply::kind::answer) {
        out += r.body;
        co_await asio::async_write(s, asio::buffer(out), asio::use_awaitable);
        if (close) co_return;
        continue;
      }
      out += r.body.substr(0, r.body.size() / 2);
      co_await asio::async_write(s, asio::buffer(out), asio::use_awaitable);
      if (r.how == reply::kind::stall_mid_body) {
        asio::steady_timer t(s.get_executor(), std::chrono::hours(24));
        co_await t.async_wait(asio::use_awaitable);
      }
      co_return;  // closing the stream cuts the body off
    }
  }

  struct pending_guard {
    explicit pending_guard(impl& i) : owner(i) {
      std::lock_guard lock(owner.m);
      ++owner.pending_count;
      owner.changed.notify_all();
    }
    ~pending_guard() {
      std::lock_guard lock(owner.m);
      --owner.pending_count;
      owner.changed.notify_all();
    }
    impl& owner;
  };

  // Waits `d`; false when the client has closed the connection (or sent
  // anything, which it does not while it waits for an answer) first.
  template <class Stream>
  static awaitable<bool> wait_unless_gone(Stream& s, std::chrono::steady_clock::duration d) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(s.get_executor(), d);
    auto first = co_await (t.async_wait(asio::use_awaitable) ||
                           lowest(s).async_wait(tcp::socket::wait_read, asio::use_awaitable));
    co_return first.index() == 0;
  }

  // A reply whose body goes out piece by piece (see reply::piece).
  template <class Stream>
  awaitable<void> stream_reply(Stream& s, const reply& r, bool close) {
    const std::uint64_t total = r.generated > 0 ? r.generated : r.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    head += r.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(total) + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "\r\n";
    co_await asio::async_write(s, asio::buffer(head), asio::use_awaitable);

    const std::uint64_t limit = r.how == reply::kind::answer ? total : total / 2;
    const std::size_t piece = r.piece > 0 ? r.piece : 16u << 10;
    std::string out;
    for (std::uint64_t at = 0; at < limit; at += piece) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - at));
      std::string bytes = r.generated > 0 ? generated_bytes(at, n) : r.body.substr(at, n);
      out.clear();
      if (r.chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
      }
      out += bytes;
      if (r.chunked) out += "\r\n";
      co_await asio::async_write(s, asio::buffer(out), asio::use_awaitable);
      if (r.pause.count() > 0 && at + n < limit) {
        asio::steady_timer t(s.get_executor(), r.pause);
        co_await t.async_wait(asio::use_awaitable);
      }
    }
    if (r.how == reply::kind::answer) {
      if (r.chunked) co_await asio::async_write(s, asio::buffer(std::string_view("0\r\n\r\n")), asio::use_awaitable);
      co_return;
    }
    if (r.how == reply::kind::stall_mid_body) {
      asio::steady_timer t(s.get_executor(), std::chrono::hours(24));
      co_await t.async_wait(asio::use_awaitable);
    }
  }

  static recorded_request parse_head(std::string_view head) {
    recorded_request req;
    auto line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    req.method = std::string(first.substr(0, sp1));
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    size_t pos = line_end + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      std::string_view line = head.substr(pos, end - pos);
      pos = end + 2;
      if (line.empty()) continue;
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return req;
  }

  reply answer(const recorded_request& req) {
    handler h;
    {
      std::lock_guard lock(m);
      requests.push_back(req);
      changed.notify_all();
      if (auto it = routes.find(req.path); it != routes.end())
        h = it->second;
      else if (auto all = routes.find("*"); all != routes.end())
        h = all->second;
    }
    if (!h) {
      reply r = reply::text("not found", 404);
      r.reason = "Not Found";
      return r;
    }
    return h(req);
  }

  tls mode;
  asio::io_context io;
  asio::ssl::context ssl{asio::ssl::context::tls_server};
  tcp::acceptor acceptor;
  std::thread thread;

  mutable std::mutex m;
  mutable std::condition_variable changed;  // a request arrived, or the pending count moved
  std::map<std::string, handler, std::less<>> routes;
  std::vector<recorded_request> requests;
  std::size_t connection_count = 0;
  std::size_t pending_count = 0;
};

fake_http_server::fake_http_server(tls mode, const std::string& address)
    : p_(std::make_unique<impl>(mode, address)) {}
fake_http_server::~fake_http_server() = default;

std::uint16_t fake_http_server::port() const { return p_->acceptor.local_endpoint().port(); }

std::string fake_http_server::base_url() const {
  const auto address = p_->acceptor.local_endpoint().address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return std::string(p_->mode == tls::none ? "http" : "https") + "://" + host + ":" + std::to_string(port());
}

void fake_http_server::route(std::string path, handler h) {
  std::lock_guard lock(p_->m);
  p_->routes[std::move(path)] = std::move(h);
}

void fake_http_server::route(std::string path, reply r) {
  route(std::move(path), [r = std::move(r)](const recorded_request&) { return r; });
}

std::vector<recorded_request> fake_http_server::requests() const {
  std::lock_guard lock(p_->m);
  return p_->requests;
}

std::size_t fake_http_server::count(std::string_view path) const {
  std::lock_guard lock(p_->m);
  std::size_t n = 0;
  for (const auto& r : p_->requests) n += r.path == path;
  return n;
}

std::size_t fake_http_server::pending() const {
  std::lock_guard lock(p_->m);
  return p_->pending_count;
}

bool fake_http_server::wait_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(p_->m);
  return p_->changed.wait_for(lock, limit, [&] { return p_->requests.size() >= n; });
}

bool fake_http_server::wait_pending(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(p_->m);
  return p_->changed.wait_for(lock, limit, [&] { return p_->pending_count == n; });
}

std::size_t fake_http_server::connections() const {
  std::lock_guard lock(p_->m);
  return p_->connection_count;
}

}  // namespace test_support
