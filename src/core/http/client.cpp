/*
 * Runs HTTP requests as coroutines over curl's multi-socket interface, with Asio waiting on curl's
 * sockets and its single timer. A call has prepare check the request and build a transfer, hands
 * that to start and suspends. Socket and timer events reach act, which lets curl work, and then
 * drain, which turns finished transfers into a response or an error. Meanwhile the curl callbacks
 * fill the transfer: headers first, then the body into memory, a file or a sink. Between set-up
 * and destruction the multi handle and the engine's maps are used on its strand, and finish
 * completes each handler once.
 */
#include "http/client.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include <curl/curl.h>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/system_executor.hpp>

#include "http/status.hpp"
#include "runtime/wait_queue.hpp"
#include "text/text.hpp"

namespace http {

error status_error(long status) { return {error_kind::status, "서버 응답 " + status_text(status)}; }

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, UTF-8 bytes are negative and would count as below 0x20 without this
    // cast.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

std::optional<url_parts> split_url(std::string_view url) {
  // curl takes a C string and would parse just the part before a zero byte, so the answer would
  // describe another address than the caller's.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  const std::string copy(url);
  std::optional<url_parts> out;
  char* scheme = nullptr;
  char* host = nullptr;
  // With flags 0 curl guesses no scheme, so an address without one fails. A failure at any step
  // leaves `out` empty.
  if (curl_url_set(u, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    out = url_parts{text::to_lower(scheme), host};
  // Both strings have been copied into `out` by now. curl_free accepts null, so the failed paths
  // need no branch of their own.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return out;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || text::iequals(host, "localhost");
}

// The first match wins when a header is repeated. The view points into this response and must not
// outlive it.
std::optional<std::string_view> response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (text::iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

namespace detail {
namespace {

// The error code carries only an abort (operation_aborted), which the awaiting
// coroutine sees as an exception like any other cancelled Asio operation.
using completion = runtime::detail::pending<void(boost::system::error_code, result<response>)>;

void global_init() {
  static std::once_flag once;
  // The global set-up has to come before other curl calls and run once, even when several threads
  // create clients together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool has_control_break(std::string_view s) {
  // The explicit length keeps the zero byte in the set; as a plain C string the literal would end
  // before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

error classify(CURLcode code, const char* detail_text) {
  // curl's per-transfer text is the more specific one, but it stays empty for some failures; the
  // general text for the code then stands in.
  std::string message = detail_text && *detail_text ? detail_text : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {error_kind::timeout, std::move(message)};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return {error_kind::connect, std::move(message)};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {error_kind::tls, std::move(message)};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {error_kind::invalid_request, std::move(message)};
    default:
      return {error_kind::network, std::move(message)};
  }
}

}  // namespace

// One request in flight.
struct transfer {
  // Pending until the strand takes the transfer up, active while curl and active_ hold it, done
  // once finish has run. cancel decides by this what there is to detach.
  enum class state { pending, active, done };

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // curl reads the request body straight from here, so it must stay unchanged while the transfer
  // runs.
  request req;
  response res;
  state st = state::pending;
  completion handler;
  // curl writes here for as long as the handle lives, so the buffer shares the transfer's
  // lifetime.
  char error_text[CURL_ERROR_SIZE] = {};
  // A callback can tell curl no more than "stop". This flag, file_failed and sink_error carry the
  // real cause over to drain.
  bool too_large = false;
  // Downloads only.
  std::FILE* file = nullptr;
  // Set once the file has been opened; a non-empty path tells drain that there is a file to remove
  // on failure.
  std::filesystem::path file_path;
  std::function<void(const progress&)> on_progress;
  std::uint64_t received = 0;
  bool file_failed = false;
  // Streams only.
  body_sink sink;
  long head_status = 0;     // of the answer whose head is being read
  bool final_head = false;  // that head is complete and no redirect or interim answer
  bool streaming = false;   // the sink takes the body of the current answer
  std::optional<error> sink_error;

  ~transfer() {
    // The handle goes before the header list it still points to.
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
    if (file) std::fclose(file);
  }
};

// Owned through shared_ptr: posted work and socket waits hold a strong reference, the timer a weak
// one, so a pending timer alone does not keep the engine alive.
class engine : public std::enable_shared_from_this<engine> {
 public:
  engine(const asio::any_io_executor& ex, trust t, proxy p)
      : strand_(asio::make_strand(ex)), timer_(strand_), trust_(std::move(t)), proxy_(p) {}

  ~engine() {
    // Closes the cached connections; their sockets leave the reactor first.
    if (multi_) curl_multi_cleanup(multi_);
  }

  // Kept apart from the constructor so that failure can be returned as a value. curl stores
  // `this`, so the engine must stay at its address, and start relies on this having succeeded.
  bool init() {
    multi_ = curl_multi_init();
    if (!multi_) return false;
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &engine::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &engine::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Keep connections for reuse even between bursts (curl's default shrinks
    // the cache as transfers end, so every burst would handshake again).
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 64L);
    return true;
  }

  // Builds the easy handle; fails on a malformed request.
  result<std::shared_ptr<transfer>> prepare(request req) const;

  void start(std::shared_ptr<transfer> t, completion h);

 private:
  // One socket curl wants watched. The descriptor is on loan from curl. The waiting flags keep it
  // to one outstanding wait per direction, and `removed` tells a handler that runs late that the
  // socket is gone.
  struct watched {
    explicit watched(const asio::strand<asio::any_io_executor>& s, curl_socket_t socket)
        : desc(s, socket), fd(socket) {}
    asio::posix::stream_descriptor desc;
    curl_socket_t fd;
    int want = 0;
    bool waiting_in = false;
    bool waiting_out = false;
    bool removed = false;
  };

  static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    static_cast<engine*>(self)->watch(fd, what);
    return 0;
  }
  static CURLcode on_ssl_context(CURL*, void* ctx, void* t) {
    // The code returned on failure is among those classify reports as tls.
    return configure_tls(static_cast<ssl_ctx_st*>(ctx), *static_cast<const trust*>(t)) ? CURLE_OK
                                                                                       : CURLE_SSL_CACERT_BADFILE;
  }
  static int on_timer(CURLM*, long timeout_ms, void* self) {
    static_cast<engine*>(self)->arm_timer(timeout_ms);
    return 0;
  }

  void watch(curl_socket_t fd, int what);
  void arm(const std::shared_ptr<watched>& w, bool in);
  void arm_timer(long timeout_ms);
  void act(curl_socket_t fd, int ev);
  void drain();
  void finish(const std::shared_ptr<transfer>& t, result<response> r, boost::system::error_code ec = {});
  void cancel(const std::weak_ptr<transfer>& t);

  // Declared before timer_, which is constructed from it.
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  trust trust_;
  proxy proxy_;
  CURLM* multi_ = nullptr;
  // Shared, because a wait handler may still hold an entry after it has been erased here.
  std::map<curl_socket_t, std::shared_ptr<watched>> sockets_;
  // Keeps a transfer alive while curl holds raw pointers to it and to its buffers.
  std::map<CURL*, std::shared_ptr<transfer>> active_;
};

namespace {

// The body goes to the sink, the file or memory, tried in that order. Returning anything but the
// full length makes curl end the transfer, so each failing branch first records its cause.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const size_t len = size * n;
  if (t->streaming) {
    if (auto r = t->sink.piece(std::string_view(data, len)); !r) {
      t->sink_error = std::move(r.error());
      return CURL_WRITEFUNC_ERROR;
    }
    return len;
  }
  if (t->file) {
    t->res.body.clear();
    if (std::fwrite(data, 1, len, t->file) != len) {
      t->file_failed = true;
      return 0;
    }
    t->received += len;
    if (t->on_progress) {
      // curl leaves -1 here when the length is not known, and the progress then carries no total.
      curl_off_t total = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      progress p{t->received, std::nullopt};
      if (total >= 0) p.total = static_cast<std::uint64_t>(total);
      t->on_progress(p);
    }
    return len;
  }
  // Tested before appending, so memory never exceeds the limit: with 90 bytes held and a limit of
  // 100, a piece of 20 fails whole. curl hands over decoded data, so a compressed answer is
  // measured unpacked.
  if (t->res.body.size() + len > t->req.max_body) {
    t->too_large = true;
    return 0;
  }
  t->res.body.append(data, len);
  return len;
}

// curl calls this for each line of each answer, the status line and the closing empty line
// included. After a redirect from 302 to 200 both heads pass through, and the second status line
// wipes what the first left.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (a redirect or an interim 1xx) starts over.
    t->res.headers.clear();
    t->res.reason.clear();
    t->streaming = false;
    t->final_head = false;
    auto sp1 = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, giving code 404 and reason "Not
    // Found". Without a second space the code runs to the end of the line and the reason stays
    // empty.
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) t->res.reason = std::string(line.substr(sp2 + 1));
    // from_chars leaves its target alone when it finds no number, so the previous answer's status
    // must be cleared first.
    t->head_status = 0;
    if (sp1 != std::string_view::npos) {
      const auto code = line.substr(sp1 + 1, sp2 == std::string_view::npos ? sp2 : sp2 - sp1 - 1);
      std::from_chars(code.data(), code.data() + code.size(), t->head_status);
    }
  } else if (line.empty()) {
    // The end of a head; a redirect or an interim answer ends in one too.
    const long status = t->head_status;
    // 100 and 302 do not count as final, 204 and 404 do. drain attaches the status to an error
    // only when this is set.
    t->final_head = status >= 200 && (status < 300 || status >= 400);
    // The sink sees successful answers only; the body of any other is collected in memory, where
    // the caller can read it as an error text.
    if (t->sink.head && status >= 200 && status <= 299) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // drain fills the status in at the very end, but the sink is shown the response now.
      t->res.status = t->head_status;
      std::optional<std::uint64_t> announced;
      if (length >= 0) announced = static_cast<std::uint64_t>(length);
      if (auto r = t->sink.head(t->res, announced); !r) {
        t->sink_error = std::move(r.error());
        // The raw line still has its line break, so 0 differs from its length and curl stops.
        return 0;
      }
      t->streaming = true;
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Repeated headers stay separate entries in the order they came.
    t->res.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

}  // namespace

// Checks the request before creating a handle. It reads nothing of the engine but trust_ and
// proxy_, which stay as constructed, so it can run on the caller's thread, outside the strand.
result<std::shared_ptr<transfer>> engine::prepare(request req) const {
  auto bad = [](std::string m) { return util::unexpected(error{error_kind::invalid_request, std::move(m)}); };
  if (!is_token(req.method)) return bad("invalid request method");
  for (const auto& [k, v] : req.headers) {
    if (!is_token(k)) return bad("invalid header name");
    // The text names neither the header nor its value: it may be a key or a token.
    if (!valid_header_value(v)) return bad("a header value holds a character not allowed in headers");
  }
  const auto parts = split_url(req.url);
  const bool web = parts && (parts->scheme == "http" || parts->scheme == "https");
  if (!web || has_control_break(req.url)) return bad("invalid address: " + req.url);
  const bool loopback = is_loopback_host(parts->host);

  auto t = std::make_shared<transfer>();
  t->easy = curl_easy_init();
  if (!t->easy) return util::unexpected(error{error_kind::network, "cannot create a transfer"});
  // Moved before any pointer is taken, since the options below refer to the transfer's own
  // request.
  t->req = std::move(req);
  CURL* e = t->easy;
  const request& r = t->req;

  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  // Keeps curl from using signals for its time-outs, which act on the whole process and do not
  // suit a program with threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  if (r.compressed) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // The empty proxy turns off the one the environment would name; curl
  // itself would send even a request to this machine through it.
  if (proxy_ == proxy::none || loopback) curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, trust_.check_host ? 2L : 0L);
  if (trust_.anchor_pem) {
    // The anchor alone: curl loads no bundle file and no folder (Debian's
    // curl would otherwise add the system's roots to the store after the
    // callback), and the callback installs a store with the anchor only.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  // Needed for a private anchor and for the older algorithms alike. curl keeps the pointer to
  // trust_, so the engine must outlive the handshake; the cast only serves curl's C signature, and
  // the callback reads it as const.
  if (trust_.anchor_pem || trust_.legacy_algorithms) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &engine::on_ssl_context);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<trust*>(&trust_));
  }
  if (r.follow_redirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    // A redirect may lead to https alone, even if the first address was http.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  // No connect time-out means none at all (curl's own default is 300 s).
  const long day_ms = 24L * 3600 * 1000;
  // 0 would select curl's default here, so a limit of 0 ms is raised to 1.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   r.connect_timeout ? std::max<long>(1, r.connect_timeout->count()) : 365 * day_ms);
  // 0 would mean no limit to curl, hence again at least 1 ms.
  if (r.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max<long>(1, r.timeout->count()));

  if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET" || !r.body.empty()) {
    // Setting the body below makes curl send a POST; any other method, a GET with a body included,
    // needs its name put in place of that.
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    // curl does not copy this buffer. The size is passed separately, so the body may hold zero
    // bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  // Drops the "Expect: 100-continue" header curl may add to larger bodies, and with it the wait
  // for an interim answer.
  t->header_list = curl_slist_append(t->header_list, "Expect:");
  for (const auto& [k, v] : r.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    // curl copies the line, so the temporary may go.
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  return t;
}

// Connects cancellation first, then hands the transfer to the strand. An abort may be signalled
// from another thread, so the slot merely posts cancel to the strand, and its weak pointer does
// not keep a finished transfer alive.
void engine::start(std::shared_ptr<transfer> t, completion h) {
  t->handler = std::move(h);
  if (auto slot = asio::get_associated_cancellation_slot(t->handler.handler); slot.is_connected()) {
    slot.assign([self = shared_from_this(), weak = std::weak_ptr<transfer>(t)](asio::cancellation_type) {
      asio::post(self->strand_, [self, weak] { self->cancel(weak); });
    });
  }
  asio::dispatch(strand_, [self = shared_from_this(), t = std::move(t)]() mutable {
    if (t->st != transfer::state::pending) return;  // aborted before it started
    t->st = transfer::state::active;
    // Entered before curl gets the handle, so active_ already owns the transfer when curl first
    // calls back; taken out again if curl refuses it.
    self->active_[t->easy] = t;
    if (CURLMcode rc = curl_multi_add_handle(self->multi_, t->easy); rc != CURLM_OK) {
      self->active_.erase(t->easy);
      self->finish(t, util::unexpected(error{error_kind::network, curl_multi_strerror(rc)}));
    }
  });
}

// The state changes first, so a cancel that arrives later does nothing. The callbacks are dropped
// before the handler completes, which releases what they captured.
void engine::finish(const std::shared_ptr<transfer>& t, result<response> r, boost::system::error_code ec) {
  t->st = transfer::state::done;
  t->on_progress = nullptr;
  t->sink = {};
  if (!t->handler) return;
  // Emptying the handler before completing it rules out a second completion.
  std::exchange(t->handler, {}).complete(ec, std::move(r));
}

// Runs on the strand. A pending transfer was not yet given to curl, so there is nothing to detach;
// marking it done makes the work queued by start return at once.
void engine::cancel(const std::weak_ptr<transfer>& weak) {
  auto t = weak.lock();
  if (!t || t->st == transfer::state::done) return;
  if (t->st == transfer::state::active) {
    curl_multi_remove_handle(multi_, t->easy);
    active_.erase(t->easy);
  }
  // Closed before it is removed, so an aborted download leaves no partial file. An error in
  // removing it is ignored, since the caller learns of the abort either way.
  if (t->file) {
    std::fclose(std::exchange(t->file, nullptr));
    std::error_code ignored;
    std::filesystem::remove(t->file_path, ignored);
  }
  finish(t, util::unexpected(error{error_kind::network, "aborted"}), asio::error::operation_aborted);
}

void engine::watch(curl_socket_t fd, int what) {
  // The engine's destructor can arrive here through curl_multi_cleanup. This branch must therefore
  // do without shared_from_this, which throws once the last owner is gone.
  if (what == CURL_POLL_REMOVE) {
    if (auto it = sockets_.find(fd); it != sockets_.end()) {
      // Set before the cancel, because a wait that has already succeeded and is queued cannot be
      // recalled; its handler finds this flag instead.
      it->second->removed = true;
      boost::system::error_code ignored;
      it->second->desc.cancel(ignored);
      it->second->desc.release();  // curl owns the descriptor and closes it
      sockets_.erase(it);
    }
    return;
  }
  auto& w = sockets_[fd];
  if (!w) w = std::make_shared<watched>(strand_, fd);
  w->want = what;
  // A wait already running is left as it is: its handler reads the new `want` when it fires, and
  // drops the event if that direction is no longer asked for.
  if ((what & CURL_POLL_IN) && !w->waiting_in) arm(w, true);
  if ((what & CURL_POLL_OUT) && !w->waiting_out) arm(w, false);
}

// An Asio wait fires once, while curl expects a socket to stay watched until it says otherwise, so
// the handler arms itself again after each event. It holds `w`, which may outlast its entry in
// sockets_.
void engine::arm(const std::shared_ptr<watched>& w, bool in) {
  (in ? w->waiting_in : w->waiting_out) = true;
  w->desc.async_wait(in ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
                     asio::bind_executor(strand_, [self = shared_from_this(), w, in](boost::system::error_code ec) {
                       (in ? w->waiting_in : w->waiting_out) = false;
                       if (ec || w->removed) return;
                       const int bit = in ? CURL_POLL_IN : CURL_POLL_OUT;
                       if (!(w->want & bit)) return;
                       self->act(w->fd, in ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                       // act can call back into watch, which may have removed the socket, changed
                       // `want` or started this very wait, so all three are looked at afresh.
                       if (!w->removed && (w->want & bit) && !(in ? w->waiting_in : w->waiting_out)) self->arm(w, in);
                     }));
}

void engine::arm_timer(long timeout_ms) {
  if (timeout_ms < 0) {
    timer_.cancel();
    return;
  }
  // Setting a new expiry cancels the earlier wait, whose handler then ends on its error. Even 0 ms
  // goes through the timer: this runs inside a curl call, and curl must not be entered again from
  // its own callback.
  timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->act(CURL_SOCKET_TIMEOUT, 0);
  }));
}

void engine::act(curl_socket_t fd, int ev) {
  // Finishing a transfer can drop other references to the engine; this one holds it until drain is
  // through.
  auto keep = shared_from_this();
  int running = 0;
  curl_multi_socket_action(multi_, fd, ev, &running);
  drain();
}

void engine::drain() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // Copied out now, because the message is no longer valid once the handle is removed.
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    auto it = active_.find(easy);
    if (it == active_.end()) continue;
    auto t = it->second;
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    if (t->file) {
      // Buffered data may reach the disk only at this close, so a full disk can show here for the
      // first time.
      const bool closed = std::fclose(std::exchange(t->file, nullptr)) == 0;
      t->file_failed = t->file_failed || !closed;
    }
    // The causes recorded by the callbacks come before curl's code, which for all of them would
    // say no more than that a callback stopped the transfer.
    result<response> r = [&]() -> result<response> {
      auto failed = [&](error e) {
        // Lets the caller tell an answer that broke off, say after a 200, from a server that gave
        // none.
        if (t->final_head) e.answer_status = t->head_status;
        return util::unexpected(std::move(e));
      };
      if (t->sink_error) return failed(std::move(*t->sink_error));
      if (t->too_large)
        return failed(
            error{error_kind::too_large, "response body larger than " + std::to_string(t->req.max_body) + " bytes"});
      if (t->file_failed) return failed(error{error_kind::file, "cannot write " + t->file_path.string()});
      if (code != CURLE_OK) return failed(classify(code, t->error_text));
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->res.status);
      return std::move(t->res);
    }();
    // Any failure removes the partial file. An answer with an error status is still a response
    // here, so its file stays.
    if (!r && !t->file_path.empty()) {
      std::error_code ignored;
      std::filesystem::remove(t->file_path, ignored);
    }
    finish(t, std::move(r));
  }
}

}  // namespace detail

util::expected<client, std::string> client::create(const asio::any_io_executor& ex, trust t, proxy p) {
  // Has to come before init, which creates the multi handle.
  detail::global_init();
  auto e = std::make_shared<detail::engine>(ex, std::move(t), p);
  if (!e->init()) return util::unexpected(std::string("cannot set up the HTTP client"));
  return client(std::move(e));
}

namespace {

awaitable<result<response>> run(std::shared_ptr<detail::engine> e, std::shared_ptr<detail::transfer> t) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<asio::any_io_executor>&,
                                          void(boost::system::error_code, result<response>)>(
      [&](auto handler) {
        auto done = detail::completion::from(std::move(handler), asio::system_executor());
        // Like any I/O operation, a transfer keeps its caller's executor busy
        // until it has completed: the engine's strand lets go of that executor
        // only after posting the completion, and without the work count the
        // caller's io_context could finish and be destroyed in between.
        done.ex = asio::prefer(done.ex, asio::execution::outstanding_work.tracked);
        e->start(t, std::move(done));
      },
      asio::use_awaitable);
}

}  // namespace

awaitable<result<response>> client::send(request req) const {
  // The copy lives in the coroutine's frame, so the engine stays alive even if the client is
  // destroyed while the request runs.
  auto e = e_;
  auto t = e->prepare(std::move(req));
  if (!t) co_return util::unexpected(std::move(t).error());
  co_return co_await run(e, std::move(*t));
}

awaitable<result<response>> client::download(request req, std::filesystem::path file,
                                             std::function<void(const progress&)> on_progress) const {
  auto e = e_;
  auto t = e->prepare(std::move(req));
  if (!t) co_return util::unexpected(std::move(t).error());
  auto& tr = **t;
  // Opened before the request starts, so a path that cannot be created fails without anything
  // being sent. An existing file is emptied.
  tr.file = std::fopen(file.c_str(), "wb");
  if (!tr.file) co_return util::unexpected(error{error_kind::file, "cannot create " + file.string()});
  tr.file_path = std::move(file);
  tr.on_progress = std::move(on_progress);
  co_return co_await run(e, std::move(*t));
}

// The sink is called on the engine's strand, so a slow one holds up the client's other transfers
// too.
awaitable<result<response>> client::stream(request req, body_sink sink) const {
  auto e = e_;
  auto t = e->prepare(std::move(req));
  if (!t) co_return util::unexpected(std::move(t).error());
  (*t)->sink = std::move(sink);
  co_return co_await run(e, std::move(*t));
}

}  // namespace http
