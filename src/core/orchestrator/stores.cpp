/*
 * Moves credential and session reads off the calling task by running each one through run_blocking
 * and awaiting its result.
 */
#include "orchestrator/stores.hpp"

#include <optional>
#include <utility>

#include "backend/session.hpp"
#include "runtime/runtime.hpp"
#include "settings/secure_store.hpp"

namespace orchestrator {

runtime::awaitable<std::string> read_key(std::string entry) {
  // The lambda refers to `entry` in this coroutine's frame, so the frame must outlive the blocking
  // call.
  co_return co_await runtime::run_blocking([&entry] { return secure_store::get_key(entry); });
}

runtime::awaitable<bool> has_session() {
  co_return co_await runtime::run_blocking([] { return backend::session::get_session_token().has_value(); });
}

runtime::awaitable<util::expected<backend::client::BackendClient, std::string>> make_backend_client(
    std::string base_url, std::string session_id, std::string region, std::uint32_t game_count, bool is_test) {
  // Carried in an optional: a result must be default-constructible, the client is not.
  auto made = co_await runtime::run_blocking([&] {
    return std::optional(backend::client::BackendClient::create(std::move(base_url), std::move(session_id),
                                                                std::move(region), game_count, is_test));
  });
  // The optional is filled whenever the call returns; a failed create travels in the expected
  // inside it.
  co_return std::move(*made);
}

}  // namespace orchestrator
