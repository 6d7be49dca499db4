/*
 * Runs the update download from request to installer against a fake package server, with a private
 * cache folder, a launcher that only records and an exit hook that collects codes. The fixture
 * announces the served package first, because a download is accepted only when its address and
 * digest equal the announced ones. Tests then vary one part, such as the answer, the digest, the
 * cache path or the launcher, and compare the returned text, the progress events, the files left
 * behind, the recorded command and the exits. The percent arithmetic is also tested alone, without
 * a server.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/update.hpp"
#include "http/client.hpp"
#include "app/events.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"
#include "support/fake_download.hpp"
#include "support/recording_page.hpp"
#include "support/services.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"
#include "text/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::fake_download;
using test_support::reply;
using test_support::run_async;

// Records what it is asked to start; fails when told to.
class recording_launcher : public seams::installer_launcher {
 public:
  // The call is recorded before the failure is returned, so launched() also shows attempts that
  // failed.
  util::expected<void, std::string> launch(const std::vector<std::string>& argv) override {
    std::lock_guard lock(m_);
    calls.push_back(argv);
    if (failure) return util::unexpected(*failure);
    return {};
  }
  // Returns a copy made under the lock, so the caller can read it while another launch is
  // recorded.
  std::vector<std::vector<std::string>> launched() const {
    std::lock_guard lock(m_);
    return calls;
  }

  // Not guarded for the test's writes: set it only while no download is running.
  std::optional<std::string> failure;

 private:
  mutable std::mutex m_;
  std::vector<std::vector<std::string>> calls;
};

// $XDG_CACHE_HOME set to `path` for the object's life.
class cache_home {
 public:
  explicit cache_home(const fs::path& path) {
    // The value is copied at once, since the setenv below may invalidate the pointer from getenv.
    // An unset variable leaves old_ empty, which the destructor tells apart from a variable set to
    // empty text.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~cache_home() {
    if (old_)
      setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
  }
  // A copy would restore the variable a second time, perhaps over a newer value.
  cache_home(const cache_home&) = delete;
  cache_home& operator=(const cache_home&) = delete;

 private:
  std::optional<std::string> old_;
};

// A file that is missing or cannot be opened gives empty text, so comparing with non-empty bytes
// also proves that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  // A failed stat gives 0, which no test takes for the expected 0700.
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// 400 bytes starting 3, 10, 17. As 7 is odd, all 256 byte values occur before the pattern repeats,
// zero bytes and line ends included, so text handling or a misplaced piece would show in a
// comparison.
const std::string package_bytes = [] {
  std::string s(400, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}();
// Has to stay below package_bytes: objects at namespace scope in one file are initialised in the
// order of their definition.
const std::string package_digest = text::sha256_hex(package_bytes);

// The package server, the services over it (short download time-out), a
// cache folder of the test's own, an application with a recording page and
// exit hook, the recording launcher, and an announced update of the package.
class UpdateDownload : public testing::Test {
 protected:
  UpdateDownload() {
    wiring::services s;
    s.endpoints.update_download_timeout = 60s;
    s.remote = std::make_shared<const http::client>(
        *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem)));
    installed_.emplace(std::move(s));
    app_.set_page_sink(page_);
    // The hook may run on another thread than the test, hence the lock here and in exits().
    app_.set_exit_hook([this](int code) {
      std::lock_guard lock(m_);
      exits_.push_back(code);
    });
    // Pieces of 100 out of 400 bytes bring the progress to 25, 50, 75 and 100.
    site_.serve(fake_download::package(package_bytes, 100));
    announce(package_digest);
  }
  // Uses the overload with an error code, so a failed removal does not throw out of the
  // destructor.
  ~UpdateDownload() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Takes the place of the constructor's announcement. Without a url the address is the fake
  // server's; an empty sha256 announces an update that has no digest.
  void announce(std::optional<std::string> sha256, std::optional<std::string> url = std::nullopt) {
    state_->announce(commands::UpdateInfo{.latest = "1.1.0",
                                          .downloadUrl = url.value_or(site_.url()),
                                          .sha256 = std::move(sha256),
                                          .releaseNotes = std::nullopt,
                                          .forceUpdate = false});
  }

  util::expected<void, std::string> download(std::optional<std::string> sha256, std::string url) {
    return run_async(commands::download_and_apply_update(app_, state_, launcher_, std::move(url), std::move(sha256)));
  }
  // Asks for exactly the announced digest but for the server's own address, so a test that
  // announces another address needs the form with two arguments. Something must have been
  // announced, or the dereference has no value.
  util::expected<void, std::string> download() { return download(state_->announced()->sha256, site_.url()); }

  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& e : page_->events())
      if (e.name == lib::event_names::update_download_progress) out.push_back(e.payload);
    return out;
  }
  std::vector<int> exits() const {
    std::lock_guard lock(m_);
    return exits_;
  }
  // The download folders under the cache.
  std::vector<fs::path> folders() const {
    // Errors end the loop instead of throwing, so a cache folder that was never made gives an
    // empty list just as an empty one does.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(cache_ / "varnolol", ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }
  // Gives the empty path unless there is exactly one download folder. Tests that read the package
  // through it thereby also check that no second folder was left.
  fs::path package_path() const {
    const auto f = folders();
    return f.size() == 1 ? f[0] / "varnolol_update.deb" : fs::path();
  }

  // The order of these members matters: cache_ is built from root_, and cache_env_ points the
  // environment at cache_ before a test can start a download.
  fs::path root_ = test_support::make_temp_dir();
  fs::path cache_ = root_ / "cache";
  std::optional<cache_home> cache_env_{cache_};
  test_support::io_thread io_;
  fake_download site_;
  std::optional<test_support::installed_services> installed_;
  lib::app_handle app_{io_.executor()};
  std::shared_ptr<test_support::recording_page> page_ = std::make_shared<test_support::recording_page>();
  std::shared_ptr<commands::UpdateState> state_ = std::make_shared<commands::UpdateState>();
  std::shared_ptr<recording_launcher> launcher_ = std::make_shared<recording_launcher>();
  mutable std::mutex m_;
  std::vector<int> exits_;
};

TEST_F(UpdateDownload, StreamsVerifiesStartsTheInstallerAndAsksToExit) {
  ASSERT_TRUE(download());
  EXPECT_EQ(progress(), (std::vector<std::string>{"25", "50", "75", "100", "100"}))
      << "the last piece reaches 100, and the end says 100 again";

  const fs::path package = package_path();
  ASSERT_FALSE(package.empty());
  EXPECT_EQ(package.parent_path().parent_path(), cache_ / "varnolol");
  EXPECT_EQ(mode_of(package.parent_path()), 0700u) << "a folder of this user's alone";
  EXPECT_EQ(read_file(package), package_bytes) << "the verified file stays for the installer";
  // The path is an argument of its own in a list of five, with no shell command line around it.
  EXPECT_EQ(launcher_->launched(), (std::vector<std::vector<std::string>>{
                                       {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", package.string()}}));
  EXPECT_EQ(exits(), std::vector<int>{0});

  const auto sent = site_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
            "Safari/537.36");
  EXPECT_EQ(sent[0].header("Referer"), "https://varno.lol/");
}

// ---- progress ------------------------------------------------------------------

struct progress_row {
  const char* name;
  // Zero stands for a length the server did not announce.
  std::uint64_t announced;
  std::vector<std::uint64_t> pieces;
  std::vector<std::uint32_t> events;  // before the final 100
};
void PrintTo(const progress_row& row, std::ostream* os) { *os << row.name; }

class DownloadProgress : public testing::TestWithParam<progress_row> {};

// Feeds the byte counts straight to the counter; add gives a value only when the whole percent has
// changed.
TEST_P(DownloadProgress, ReportsOnlyChangesOfTheWholePercent) {
  commands::download_progress p(GetParam().announced);
  std::vector<std::uint32_t> got;
  for (auto n : GetParam().pieces)
    if (auto percent = p.add(n)) got.push_back(*percent);
  EXPECT_EQ(got, GetParam().events);
}

// Percentages are rounded down and 0 is not reported. With 1000 announced, 5 bytes are 0.5 percent
// and say nothing, 10 give 1, 15 are still 1, and 1000 give 100. With 300, the sums 200, 299 and
// 300 give 66, 99 and 100. The large row has counts beyond 32 bits, and one missing byte must
// still read 99.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadProgress,
    testing::Values(progress_row{"NoLength", 0, {100, 100, 100}, {}},
                    progress_row{"Quarters", 400, {100, 100, 100, 100}, {25, 50, 75, 100}},
                    progress_row{"PiecesBelowOnePercentSayNothing", 1000, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
                    progress_row{"FirstReportAtOne", 1000, {5, 5, 5, 985}, {1, 100}},
                    progress_row{"RemainderDropped", 300, {200, 99, 1}, {66, 99, 100}},
                    progress_row{
                        "LargeFile", 200'000'000'000ull, {100'000'000'000ull, 99'999'999'999ull, 1}, {50, 99, 100}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateDownload, WithoutALengthOnlyTheEndReports) {
  site_.serve(fake_download::package(package_bytes, 100, /*announce_length=*/false));
  ASSERT_TRUE(download());
  EXPECT_EQ(progress(), std::vector<std::string>{"100"});
  EXPECT_EQ(read_file(package_path()), package_bytes);
}

TEST_F(UpdateDownload, TinyPiecesReportEveryPercentOnce) {
  // 1000 bytes in pieces of 10 make one percent each, so 1 to 100 are expected once and then the
  // closing 100. The new bytes have another digest, which is why the update is announced again.
  const std::string bytes(1000, 'x');
  site_.serve(fake_download::package(bytes, 10));
  announce(text::sha256_hex(bytes));
  ASSERT_TRUE(download());
  std::vector<std::string> want;
  for (int i = 1; i <= 100; ++i) want.push_back(std::to_string(i));
  want.push_back("100");
  EXPECT_EQ(progress(), want);
}

// A server that compresses whenever the client accepts it: the progress
// counts the bytes the Content-Length announces, so it never passes 100.
TEST_F(UpdateDownload, ACompressingServerStillReportsWithinAHundred) {
  // 3003 bytes in pieces of 1000 give 33.3, 66.6 and 99.9 percent, reported as 33, 66 and 99; the
  // last three bytes bring 100.
  const std::string plain = std::string(3000, 'v') + "end";
  // `plain` gzipped.
  static const char gzipped_bytes[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\xa1\x01\x00\x00\x08\x03\xa0\x67\xb5\x1a\x77\xff\xde\x30\x00"
      "\x09\x00\x00\xf0\xdd\xde\x14\x4b\x3e\x2c\x9e\xbb\x0b\x00\x00";
  // The length is passed because the data contains zero bytes, at the first of which a plain C
  // string would end; minus one drops the literal's own terminator.
  const std::string gzipped(gzipped_bytes, sizeof gzipped_bytes - 1);
  site_.server().route(std::string(fake_download::path), [plain, gzipped](const test_support::recorded_request& req) {
    const auto accepted = req.header("Accept-Encoding");
    // The plain package goes to a client that does not accept gzip. The handler decides per
    // request, so the expected progress below holds only if the header is absent.
    if (!accepted || accepted->find("gzip") == std::string::npos) return fake_download::package(plain, 1000);
    reply r = fake_download::package(gzipped, 10);
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  announce(text::sha256_hex(plain));
  ASSERT_TRUE(download());
  EXPECT_EQ(progress(), (std::vector<std::string>{"33", "66", "99", "100", "100"}));
  EXPECT_EQ(read_file(package_path()), plain);
  const auto sent = site_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].header("Accept-Encoding")) << "the package is asked for as it is";
}

// ---- the digest -------------------------------------------------------------------

struct digest_row {
  const char* name;
  std::optional<std::string> sha256;
  bool matches;
};
void PrintTo(const digest_row& row, std::ostream* os) { *os << row.name; }

// Announces and requests the same digest in each row, so the request passes the comparison with
// the announcement and only the check of the downloaded bytes can fail.
class DownloadDigest : public UpdateDownload, public testing::WithParamInterface<digest_row> {};

TEST_P(DownloadDigest, OnlyTheRightDigestStartsTheInstaller) {
  announce(GetParam().sha256);
  auto done = download(GetParam().sha256, site_.url());
  EXPECT_EQ(progress().back(), "100") << "the download runs to its end either way";
  if (GetParam().matches) {
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(launcher_->launched().size(), 1u);
    EXPECT_EQ(exits(), std::vector<int>{0});
  } else {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "파일 무결성 검증 실패 (SHA256 불일치)");
    // Unlike a broken transfer, a mismatch removes the whole download folder and not just the
    // file.
    EXPECT_TRUE(folders().empty()) << "the unverified file is deleted";
    EXPECT_TRUE(launcher_->launched().empty());
    EXPECT_TRUE(exits().empty());
  }
}

// Changes only ASCII letters and does not depend on the locale.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// The comparison with the file ignores the case of the letters and nothing else: a space on either
// side, 63 of the 64 digits, empty text and a missing digest all fail.
INSTANTIATE_TEST_SUITE_P(Table, DownloadDigest,
                         testing::Values(digest_row{"LowerCase", package_digest, true},
                                         digest_row{"UpperCase", upper(package_digest), true},
                                         digest_row{"LeadingSpace", " " + package_digest, false},
                                         digest_row{"TrailingSpace", package_digest + " ", false},
                                         digest_row{"Empty", "", false}, digest_row{"Null", std::nullopt, false},
                                         digest_row{"Other", text::sha256_hex("something else"), false},
                                         digest_row{"Truncated", package_digest.substr(0, 63), false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- refusals ------------------------------------------------------------------------

TEST_F(UpdateDownload, OnlyTheAnnouncedHttpsUpdateIsFetched) {
  const auto refused = "업데이트 정보가 확인되지 않았습니다.";
  // These four requests differ from the announcement in one value each, the address or the digest,
  // so each refusal has a single cause.
  auto other_site = download(package_digest, site_.server().base_url() + "/other.deb");
  ASSERT_FALSE(other_site);
  EXPECT_EQ(other_site.error(), refused);
  auto other_digest = download(text::sha256_hex("evil"), site_.url());
  ASSERT_FALSE(other_digest);
  EXPECT_EQ(other_digest.error(), refused);
  // Capitals are refused here although they pass the check of the file, because the request must
  // repeat the announced text exactly.
  auto digest_in_capitals = download(upper(package_digest), site_.url());
  ASSERT_FALSE(digest_in_capitals);
  EXPECT_EQ(digest_in_capitals.error(), refused) << "the announced digest exactly";
  auto no_digest = download(std::nullopt, site_.url());
  ASSERT_FALSE(no_digest);
  EXPECT_EQ(no_digest.error(), refused);

  const std::string plain = "http://127.0.0.1:" + std::to_string(site_.server().port()) + "/varnolol_update.deb";
  // Announced and requested alike, so only the scheme can be the cause of the refusal.
  announce(package_digest, plain);
  auto not_https = download(package_digest, plain);
  ASSERT_FALSE(not_https);
  EXPECT_EQ(not_https.error(), refused);

  auto fresh = std::make_shared<commands::UpdateState>();
  auto unannounced =
      run_async(commands::download_and_apply_update(app_, fresh, launcher_, site_.url(), package_digest));
  ASSERT_FALSE(unannounced);
  EXPECT_EQ(unannounced.error(), refused);

  // The refusals come before any effect: no request, no folder and no installer.
  EXPECT_TRUE(site_.requests().empty());
  EXPECT_TRUE(folders().empty());
  EXPECT_TRUE(launcher_->launched().empty());
}

TEST_F(UpdateDownload, ASecondDownloadWhileOneRunsIsRefused) {
  reply stalled = fake_download::package(package_bytes, 100);
  stalled.how = reply::kind::stall_mid_body;
  site_.serve(stalled);
  auto first = runtime::spawn(
      io_.executor(), commands::download_and_apply_update(app_, state_, launcher_, site_.url(), package_digest));
  // Waits up to five seconds for two events. The server stalls after half the body, 200 of 400
  // bytes, so the first download stays open at 50 percent.
  for (int i = 0; i < 500 && progress().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(progress(), (std::vector<std::string>{"25", "50"})) << "the first one is under way";

  auto second = download();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "업데이트를 이미 내려받는 중입니다.");

  // The join matters: it waits until the aborted task has ended, and only then is the slot sure to
  // be free for the next download.
  first.abort();
  EXPECT_FALSE(run_async(first.join())) << "aborted";
  site_.serve(fake_download::package(package_bytes, 100));
  EXPECT_TRUE(download()) << "an ended download gives the slot back";
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(UpdateDownload, AnErrorStatusWritesNothing) {
  reply missing = reply::text("no such package", 404);
  // The error text repeats the status code and this reason, so the reason has to be set to the
  // expected words.
  missing.reason = "Not Found";
  site_.serve(missing);
  auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "서버 오류: 404 Not Found");
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(folders().empty());
}

TEST_F(UpdateDownload, NoAnswerIsADownloadFailure) {
  const std::string nowhere = "https://127.0.0.1:1/varnolol_update.deb";
  // The unreachable address must be announced too, or the request would be refused before any
  // connection is tried.
  announce(package_digest, nowhere);
  auto done = download(package_digest, nowhere);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("다운로드 실패: ")) << done.error();
}

TEST_F(UpdateDownload, ABodyThatBreaksOffKeepsThePartialFile) {
  for (auto how : {reply::kind::stall_mid_body, reply::kind::close_mid_body}) {
    // Each pass installs its own services because the time-out differs: 3 seconds cut off the
    // stalled body, while 60 leave room for the closed connection to be what ends the other.
    installed_.reset();
    wiring::services s;
    // Long enough for the head and the first half to come on a busy
    // machine; the stalled body then runs into it.
    s.endpoints.update_download_timeout = how == reply::kind::stall_mid_body ? 3s : 60s;
    s.remote = std::make_shared<const http::client>(
        *http::client::create(io_.executor(), http::trust::anchor(test_support::test_certs().ca_pem)));
    installed_.emplace(std::move(s));
    reply broken = fake_download::package(package_bytes, 100);
    broken.how = how;
    site_.serve(broken);

    auto done = download();
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().starts_with("다운로드 실패")) << "the client's own text: " << done.error();
    EXPECT_FALSE(done.error().empty());
    if (how == reply::kind::stall_mid_body) {
      EXPECT_TRUE(done.error().starts_with("Operation timed out")) << done.error();
    }
    // Half of the 400 bytes arrived and stay on disk. In the second pass this also shows that the
    // first pass's folder is gone, since package_path() needs exactly one.
    EXPECT_EQ(read_file(package_path()), package_bytes.substr(0, 200));
    EXPECT_TRUE(launcher_->launched().empty());
  }
}

// Writes beyond a size limit fail as on a full disk: the system's own text.
TEST_F(UpdateDownload, AFailedWriteGivesTheSystemsText) {
  struct file_size_limit {
    explicit file_size_limit(rlim_t bytes) {
      getrlimit(RLIMIT_FSIZE, &old);
      // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
      // the write fail with EFBIG instead, so the signal is dealt with before the limit is
      // lowered.
      old_handler = signal(SIGXFSZ, SIG_IGN);
      rlimit limited = old;
      // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
      // without privileges.
      limited.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~file_size_limit() {
      setrlimit(RLIMIT_FSIZE, &old);
      signal(SIGXFSZ, old_handler);
    }
    rlimit old{};
    sighandler_t old_handler;
  };
  std::optional<file_size_limit> limit(std::in_place, 250);
  auto done = download();
  // The limit holds for the whole process, so it is lifted before the assertions, whose output may
  // itself go to a file.
  limit.reset();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "File too large");
  // The first two pieces fit; of the third, 50 bytes reach the limit of 250 and the rest fails.
  EXPECT_EQ(read_file(package_path()), package_bytes.substr(0, 250));
  EXPECT_TRUE(launcher_->launched().empty());
}

TEST_F(UpdateDownload, AFolderThatCannotBeMadeGivesTheSystemsText) {
  std::ofstream(root_ / "file") << "not a folder";
  // The fixture's object restores the variable first, so the new one saves the outer value and not
  // the fixture's cache path.
  cache_env_.reset();
  cache_env_.emplace(root_ / "file");
  auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Not a directory");
  // The folder is prepared before the server is asked, so a failure there costs no request.
  EXPECT_TRUE(site_.requests().empty());
}

// The cache folder is where earlier downloads are deleted and the package
// goes: a link is not followed, wherever it points.
TEST_F(UpdateDownload, ACacheFolderThatIsALinkIsRefusedAndNothingIsDeleted) {
  const fs::path elsewhere = root_ / "elsewhere";
  // Both folders are named like those of earlier downloads, one with a file and one empty, so a
  // cleanup that followed the link would take them.
  fs::create_directories(elsewhere / "update-abc123");
  std::ofstream(elsewhere / "update-abc123" / "keep.txt") << "someone's file";
  fs::create_directories(elsewhere / "update-def456");
  fs::create_directories(cache_);
  fs::create_directory_symlink(elsewhere, cache_ / "varnolol");

  auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "업데이트 폴더 검증 실패 (이 사용자 소유의 실제 폴더가 아님)");
  EXPECT_EQ(read_file(elsewhere / "update-abc123" / "keep.txt"), "someone's file");
  EXPECT_TRUE(fs::is_directory(elsewhere / "update-def456"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(elsewhere)) ++entries;
  EXPECT_EQ(entries, 2u) << "no package folder made through the link";
  EXPECT_TRUE(site_.requests().empty());
  EXPECT_TRUE(launcher_->launched().empty());
}

TEST_F(UpdateDownload, AnInstallerThatCannotStartKeepsTheVerifiedFile) {
  launcher_->failure = "/usr/bin/pkexec: No such file or directory";
  auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "인스톨러 실행 실패: /usr/bin/pkexec: No such file or directory");
  // The package passed its check, so a failed start leaves it in place, and the application is not
  // asked to exit.
  EXPECT_EQ(read_file(package_path()), package_bytes);
  EXPECT_TRUE(exits().empty());
}

TEST_F(UpdateDownload, AQuoteInThePathIsPartOfOneArgument) {
  cache_env_.reset();
  cache_env_.emplace(root_ / "a'b");
  // The download finds its folder through the environment and folders() through cache_, so both
  // have to change together.
  cache_ = root_ / "a'b";
  ASSERT_TRUE(download());
  const auto launched = launcher_->launched();
  ASSERT_EQ(launched.size(), 1u);
  ASSERT_EQ(launched[0].size(), 5u);
  EXPECT_EQ(launched[0][4], package_path().string());
  EXPECT_TRUE(launched[0][4].starts_with((root_ / "a'b" / "varnolol" / "update-").string())) << launched[0][4];
}

// The failed start leaves a folder behind without using up the announcement or the slot, so the
// same update can be asked for again; the second run clears that folder and makes one under a new
// name.
TEST_F(UpdateDownload, AnotherDownloadStartsAfreshInANewFolder) {
  launcher_->failure = "refused";
  ASSERT_FALSE(download());
  const auto first = folders();
  ASSERT_EQ(first.size(), 1u);
  launcher_->failure.reset();
  ASSERT_TRUE(download());
  const auto second = folders();
  ASSERT_EQ(second.size(), 1u) << "the earlier download's folder goes";
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(read_file(second[0] / "varnolol_update.deb"), package_bytes);
}

}  // namespace
