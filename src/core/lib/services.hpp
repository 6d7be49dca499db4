#pragma once

// Builds the program's services (see wiring/services.hpp) from the endpoints
// table and what the platform provides.

#include <memory>
#include <string>

#include "config/endpoints.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"
#include "wiring/services.hpp"

namespace secure_store {
class credential_store;
}
namespace seams {
class process_list;
class installer_launcher;
}

namespace lib {

// Fails when the TLS back end cannot be set up, or when the endpoints name a
// loopback CA file that cannot be read or holds no certificate.
util::expected<std::shared_ptr<const wiring::services>, std::string> make_services(
    const asio::any_io_executor& ex, config::endpoints endpoints,
    std::shared_ptr<secure_store::credential_store> credentials,
    std::shared_ptr<const seams::process_list> processes = nullptr,
    std::shared_ptr<seams::installer_launcher> installer = nullptr);

}  // namespace lib
