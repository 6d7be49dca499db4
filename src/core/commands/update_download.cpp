#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "commands/update.hpp"
#include "http/client.hpp"
#include "http/status.hpp"
#include "app/events.hpp"
#include "text/sha256.hpp"
#include "wiring/services.hpp"

namespace commands {

namespace {

namespace fs = std::filesystem;
using runtime::awaitable;
using result = util::expected<void, std::string>;

constexpr std::string_view folder_prefix = "update-";
// Of an error answer only its status is shown.
constexpr std::size_t max_error_answer = 64u << 10;

util::unexpected<std::string> fail(std::string text) { return util::unexpected(std::move(text)); }

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_https(std::string_view url) {
  const auto parts = http::split_url(url);
  return parts && parts->scheme == "https";
}

// The folders of earlier downloads go (an installer started by an earlier
// run has long read its package); failures are of no concern.
void remove_earlier_downloads(const fs::path& base) {
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    std::error_code ignored;
    if (name.starts_with(folder_prefix) && it->symlink_status(ignored).type() == fs::file_type::directory)
      fs::remove_all(it->path(), ignored);
  }
}

// A folder of this download's own, readable by this user alone.
util::expected<fs::path, std::string> make_download_folder() {
  const fs::path base = update_cache_folder();
  if (base.empty()) return fail("no cache folder: HOME is not set");
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail(ec.message());
  // The clean-up below deletes in it and the package goes in it: a link (to
  // anyone's folder) or a folder of another user is not taken.
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0) return fail(system_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail(std::string(cache_folder_refused_text));
  remove_earlier_downloads(base);
  std::string name = (base / (std::string(folder_prefix) + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) return fail(system_text(errno));  // mode 0700
  return fs::path(std::move(name));
}

// The package file: created new (never an existing file, never through a
// link), written with plain blocking writes.
class package_file {
 public:
  static util::expected<package_file, std::string> create(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(system_text(errno));
    return package_file(fd);
  }

  package_file(package_file&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  package_file& operator=(package_file&&) = delete;
  ~package_file() {
    if (fd_ >= 0) ::close(fd_);
  }

  result write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_text(errno));
      if (n == 0) return fail("failed to write whole buffer");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  result close() {
    const int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0 && errno != EINTR) return fail(system_text(errno));
    return {};
  }

 private:
  explicit package_file(int fd) : fd_(fd) {}
  int fd_;
};

// One download, shared by the task and the transfer's sink (which runs on
// the HTTP client's strand while the task waits).
struct download_job {
  lib::app_handle app;
  fs::path file;
  std::optional<package_file> out;
  text::sha256 digest;
  download_progress progress{0};

  void emit_progress(std::uint32_t percent) const {
    app.publish(lib::UpdateDownloadProgress{percent});
  }
};

http::body_sink sink_of(const std::shared_ptr<download_job>& job) {
  auto file_error = [](std::string text) {
    return util::unexpected(http::error{http::error_kind::file, std::move(text)});
  };
  return http::body_sink{
      .head = [job, file_error](const http::response&,
                                std::optional<std::uint64_t> length) -> util::expected<void, http::error> {
        auto out = package_file::create(job->file);
        if (!out) return file_error(std::move(out.error()));
        job->out.emplace(std::move(*out));
        job->progress = download_progress(length.value_or(0));
        return {};
      },
      .piece = [job, file_error](std::string_view piece) -> util::expected<void, http::error> {
        if (auto written = job->out->write_all(piece); !written) return file_error(std::move(written.error()));
        job->digest.update(piece);
        if (auto percent = job->progress.add(piece.size())) job->emit_progress(*percent);
        return {};
      }};
}

// The text of a download that did not come to its end.
std::string download_failure(const http::error& e) {
  if (e.kind == http::error_kind::file) return e.message;  // the sink's: the system's text
  if (e.answer_status == 0) return "다운로드 실패: " + e.message;
  if (!is_success(e.answer_status)) return "서버 오류: " + http::status_text(e.answer_status);
  return e.message;  // the body broke off
}

// Holds the one download slot for the life of the call.
class download_slot {
 public:
  explicit download_slot(std::shared_ptr<UpdateState> s) : s_(std::move(s)) {}
  download_slot(const download_slot&) = delete;
  download_slot& operator=(const download_slot&) = delete;
  ~download_slot() { s_->end_download(); }

 private:
  std::shared_ptr<UpdateState> s_;
};

}  // namespace

std::optional<std::uint32_t> download_progress::add(std::uint64_t n) {
  written_ += n;
  if (announced_ == 0) return std::nullopt;
  const auto percent = static_cast<std::uint32_t>(written_ * 100 / announced_);
  if (percent == last_) return std::nullopt;
  last_ = percent;
  return percent;
}

bool digest_matches(std::string_view digest, const std::optional<std::string>& expected) {
  // Lower-casing all of Unicode maps no other character to a hex digit, so
  // ASCII case folding compares the same.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (!expected || expected->empty() || expected->size() != digest.size()) return false;
  for (std::size_t i = 0; i < digest.size(); ++i)
    if (lower((*expected)[i]) != lower(digest[i])) return false;
  return true;
}

std::vector<std::string> installer_argv(const fs::path& package) {
  // The package's path is one argument of its own, exactly as written.
  return {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", package.string()};
}

fs::path update_cache_folder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "varnolol";
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
    return fs::path(home) / ".cache" / "varnolol";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && fs::path(pw->pw_dir).is_absolute())
    return fs::path(pw->pw_dir) / ".cache" / "varnolol";
  return {};
}

awaitable<result> download_and_apply_update(lib::app_handle app, std::shared_ptr<UpdateState> state,
                                            std::shared_ptr<seams::installer_launcher> launcher,
                                            std::string downloadUrl, std::optional<std::string> sha256) {
  // Only the update this run's own check announced, over https.
  const auto announced = state ? state->announced() : std::nullopt;
  if (!announced || announced->downloadUrl != downloadUrl || announced->sha256 != sha256 || !is_https(downloadUrl))
    co_return fail(std::string(update_not_confirmed_text));
  if (!state->try_begin_download()) co_return fail(std::string(update_running_text));
  const download_slot slot(state);

  const auto services = wiring::current();
  if (!services->remote) wiring::throw_missing("remote HTTP client");
  const config::endpoints& ep = services->endpoints;

  auto folder = make_download_folder();
  if (!folder) co_return fail(std::move(folder.error()));
  auto job = std::make_shared<download_job>(app, *folder / update_file_name);

  http::request req{.url = std::move(downloadUrl),
                    .headers = {{"User-Agent", ep.download_user_agent}, {"Referer", ep.site}},
                    .timeout = ep.update_download_timeout,
                    .max_body = max_error_answer,
                    .follow_redirects = true,
                    // The progress counts the bytes the Content-Length announces.
                    .compressed = false};
  auto res = co_await services->remote->stream(std::move(req), sink_of(job));
  if (!res) co_return fail(download_failure(res.error()));
  if (!res->ok()) {
    std::error_code ignored;
    fs::remove(*folder, ignored);  // still empty
    co_return fail("서버 오류: " + http::status_text(res->status));
  }
  if (!job->out) {
    // A 2xx answer always came with its head; nothing else gets here.
    co_return fail("다운로드 실패: no answer");
  }
  if (auto closed = job->out->close(); !closed) co_return fail(std::move(closed.error()));
  job->out.reset();
  job->emit_progress(100);

  if (!digest_matches(job->digest.hex_digest(), sha256)) {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    co_return fail(std::string(integrity_failed_text));
  }

  if (!launcher) co_return fail("인스톨러 실행 실패: no installer launcher");
  if (auto started = launcher->launch(installer_argv(job->file)); !started)
    co_return fail("인스톨러 실행 실패: " + started.error());
  app.request_exit(0);
  co_return result{};
}

}  // namespace commands
