#pragma once

// Updates of the program. Once per launch, shortly after start-up, the
// backend is asked whether a newer version exists; an update it announces is
// kept here and sent to the page as "update-available". The page's
// "download_and_apply_update" then fetches exactly that package into a
// private folder, verifies its SHA-256 digest while it streams, starts the
// installer with the administrator's rights and asks the application to
// exit. The page can name no other file: a call whose address and digest
// are not the announced ones is refused.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/events.hpp"
#include "runtime/asio.hpp"
#include "seams/seams.hpp"
#include "util/expected.hpp"

namespace commands {

inline constexpr std::string_view version_path = "/v1/version";
inline constexpr std::string_view update_platform = "linux";
inline constexpr std::string_view update_file_name = "varnolol_update.deb";

inline constexpr std::string_view update_not_confirmed_text = "업데이트 정보가 확인되지 않았습니다.";
inline constexpr std::string_view update_running_text = "업데이트를 이미 내려받는 중입니다.";
inline constexpr std::string_view integrity_failed_text = "파일 무결성 검증 실패 (SHA256 불일치)";
inline constexpr std::string_view cache_folder_refused_text =
    "업데이트 폴더 검증 실패 (이 사용자 소유의 실제 폴더가 아님)";

// The payload of "update-available".
struct UpdateInfo {
  static constexpr std::string_view name = lib::event_names::update_available;
  std::string latest;
  std::string downloadUrl;  // never empty
  std::optional<std::string> sha256;
  std::optional<std::string> releaseNotes;
  bool forceUpdate = false;

  // Compact, the keys in this order; null for a missing sha256 or notes.
  std::string serialize() const;
  bool operator==(const UpdateInfo&) const = default;
};

// The update that a version answer announces: only when "updateAvailable"
// is true and "downloadUrl" a non-empty text. A key holding another kind
// counts as absent ("true" is not true); an answer that is no object has no
// keys at all.
std::optional<UpdateInfo> update_from_answer(const nlohmann::json& answer);

// What this run knows of updates (managed state): the update the check
// announced, the only one a download may fetch, and whether one downloads.
class UpdateState {
 public:
  void announce(UpdateInfo info);
  std::optional<UpdateInfo> announced() const;
  // Takes the one download slot; false while a download holds it.
  bool try_begin_download();
  void end_download();

 private:
  mutable std::mutex m_;
  std::optional<UpdateInfo> announced_;
  bool downloading_ = false;
};

// The check, started once by the setup hook: waits the endpoints'
// `update_check_delay`, asks the backend's "/v1/version" with this build's
// platform and version within `update_check_timeout`, and for an announced
// update keeps it in the app's UpdateState, then emits "update-available".
// Every failure ends it in silence.
runtime::awaitable<void> check_for_update(lib::app_handle app);

// "download_and_apply_update" {downloadUrl, sha256}: null once the
// installer has started and the exit is requested. Refuses with
// `update_not_confirmed_text` unless the arguments are the announced https
// address and digest, and with `update_running_text` while a download runs.
// Then: "다운로드 실패: {}" when no answer comes, "서버 오류: {code} {reason}"
// for an error answer, the system's text when the folder or the file cannot
// be made or written, `cache_folder_refused_text` when the cache folder is a
// link or not this user's (nothing in it is touched), the HTTP client's text when the body breaks off (the
// partial file stays), `integrity_failed_text` when the digest is missing or
// differs (the file is deleted), "인스톨러 실행 실패: {}" when the installer
// cannot be started (the verified file stays).
runtime::awaitable<util::expected<void, std::string>> download_and_apply_update(
    lib::app_handle app, std::shared_ptr<UpdateState> state, std::shared_ptr<seams::installer_launcher> launcher,
    std::string downloadUrl, std::optional<std::string> sha256);

// ---- the pieces of a download ---------------------------------------------

// The whole percent of a download with an announced length (0: none).
class download_progress {
 public:
  explicit download_progress(std::uint64_t announced) : announced_(announced) {}
  // Counts `n` more bytes; the new percent when it differs from the last one
  // given (which starts at 0). Nothing without an announced length.
  std::optional<std::uint32_t> add(std::uint64_t n);

 private:
  std::uint64_t announced_;
  std::uint64_t written_ = 0;
  std::uint32_t last_ = 0;
};

// Whether `digest` (lower-case hex) is the expected one: compared without
// regard to case, nothing trimmed; none and the empty text never match.
bool digest_matches(std::string_view digest, const std::optional<std::string>& expected);

// The installer's command line for the package at `package`.
std::vector<std::string> installer_argv(const std::filesystem::path& package);

// Where downloads go: "varnolol" in $XDG_CACHE_HOME (when it is an absolute
// path), else in ~/.cache.
std::filesystem::path update_cache_folder();

}  // namespace commands
