/*
 * Asks the backend once for a newer version and turns its JSON answer into an UpdateInfo, reading
 * the answer key by key so that one odd value does not spoil the rest. A usable result goes two
 * ways: into the app's UpdateState, which a later download call compares its arguments with, and
 * to the page as an event. The check and the download calls share that state, so its methods each
 * take its mutex.
 */
#include <utility>

#include "assets/app_config.hpp"
#include "commands/update.hpp"
#include "http/client.hpp"
#include "json_value/json_value.hpp"
#include "app/events.hpp"
#include "runtime/runtime.hpp"
#include "wiring/services.hpp"

namespace commands {

namespace {

using nlohmann::json;

// Version answers are a handful of short texts.
constexpr std::size_t max_version_answer = 64u << 10;

// Null stands both for a missing key and for an answer that is no object, so callers need one
// test. The pointer aims into `answer` and must not outlive it.
const json* member(const json& answer, std::string_view key) {
  if (!answer.is_object()) return nullptr;
  const auto it = answer.find(key);
  return it == answer.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const json& answer, std::string_view key) {
  const json* v = member(answer, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The kind is tested first because get<bool>() throws on a value that is not a boolean; 1 gives
// false here.
bool is_true(const json& answer, std::string_view key) {
  const json* v = member(answer, key);
  return v && v->is_boolean() && v->get<bool>();
}

}  // namespace

std::string UpdateInfo::serialize() const {
  json_value::writer w;
  w.begin_object();
  w.key("latest").string(latest);
  w.key("downloadUrl").string(downloadUrl);
  w.key("sha256");
  sha256 ? w.string(*sha256) : w.null();
  w.key("releaseNotes");
  releaseNotes ? w.string(*releaseNotes) : w.null();
  w.key("forceUpdate").boolean(forceUpdate);
  w.end_object();
  return w.take();
}

// Only the first two tests can refuse an update. With "latest": 7 beside a true "updateAvailable"
// and a good address, the update still stands, with an empty `latest`.
std::optional<UpdateInfo> update_from_answer(const json& answer) {
  if (!is_true(answer, "updateAvailable")) return std::nullopt;
  auto url = text_of(answer, "downloadUrl");
  if (!url || url->empty()) return std::nullopt;
  return UpdateInfo{.latest = text_of(answer, "latest").value_or(""),
                    .downloadUrl = std::move(*url),
                    .sha256 = text_of(answer, "sha256"),
                    .releaseNotes = text_of(answer, "releaseNotes"),
                    .forceUpdate = is_true(answer, "forceUpdate")};
}

void UpdateState::announce(UpdateInfo info) {
  std::lock_guard lock(m_);
  announced_ = std::move(info);
}

// Hands out a copy made under the lock, so a caller can go on comparing it while another
// announce() replaces the kept one.
std::optional<UpdateInfo> UpdateState::announced() const {
  std::lock_guard lock(m_);
  return announced_;
}

// Test and set happen under one lock, so of two calls at the same time one gets true. Whoever gets
// true must call end_download() later, on failure too.
bool UpdateState::try_begin_download() {
  std::lock_guard lock(m_);
  if (downloading_) return false;
  downloading_ = true;
  return true;
}

// Clears the flag without asking who set it: a caller that was refused the slot must not call
// this.
void UpdateState::end_download() {
  std::lock_guard lock(m_);
  downloading_ = false;
}

runtime::awaitable<void> check_for_update(lib::app_handle app) {
  const auto services = wiring::current();
  if (!services->remote) co_return;
  const config::endpoints& ep = services->endpoints;
  co_await runtime::sleep_for(ep.update_check_delay);

  // Whether there is an update is the backend's decision alone: it hears
  // this build's version and compares.
  http::request req{.url = ep.backend + std::string(version_path) + "?platform=" + std::string(update_platform) +
                           "&current=" + std::string(app_config::version),
                    .timeout = ep.update_check_timeout,
                    .max_body = max_version_answer};
  auto res = co_await services->remote->send(std::move(req));
  if (!res || !res->ok()) co_return;
  auto answer = json_value::parse(res->body);
  if (!answer) co_return;
  auto info = update_from_answer(*answer);
  if (!info) co_return;
  // Kept before it is published: the page may answer the event with a download call at once, which
  // is refused while nothing is announced.
  if (auto state = app.state<UpdateState>()) state->announce(*info);
  app.publish(*info);
}

}  // namespace commands
