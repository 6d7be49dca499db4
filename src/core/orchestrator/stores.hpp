#pragma once

// What a briefing task reads from the credential store and the session
// store. Both may block (the desktop keyring can take its time, or ask the
// user to unlock it), so from a task they are read on the blocking pool.

#include <cstdint>
#include <string>

#include "backend/client.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace orchestrator {

// The user's key stored under `entry`; "" when there is none.
runtime::awaitable<std::string> read_key(std::string entry);

// Whether a backend session token is stored.
runtime::awaitable<bool> has_session();

// `backend::client::BackendClient::create` with the stored session token.
runtime::awaitable<util::expected<backend::client::BackendClient, std::string>> make_backend_client(
    std::string base_url, std::string session_id, std::string region, std::uint32_t game_count, bool is_test);

}  // namespace orchestrator
