#include "lcu/loopback.hpp"

#include "wiring/services.hpp"

namespace lcu {

namespace {

// OpenSSL's names for the twelve schemes, in the order announced.
constexpr const char* signature_schemes =
    "RSA+SHA1:ECDSA+SHA1:RSA+SHA256:ECDSA+SHA256:RSA+SHA384:ECDSA+SHA384:RSA+SHA512:ECDSA+SHA512:"
    "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:ed25519";

}  // namespace

std::shared_ptr<const http::trust> loopback_trust() {
  return wiring::require(&wiring::services::loopback_trust, "loopback trust");
}

util::expected<http::client, std::string> loopback_http_client(const asio::any_io_executor& ex) {
  // Straight to 127.0.0.1, whatever proxy the environment names.
  return http::client::create(ex, *loopback_trust(), http::proxy::none);
}

std::shared_ptr<const http::websocket_tls> loopback_tls_config() {
  return std::make_shared<const http::websocket_tls>(http::websocket_tls{*loopback_trust(), signature_schemes});
}

}  // namespace lcu
