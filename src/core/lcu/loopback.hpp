#pragma once

// TLS towards this machine's loopback services: the League client's REST API
// and WebSocket, and the game's Live Client Data. Their certificates chain
// to a dedicated root that no public root vouches for; every client of these
// endpoints trusts that root and nothing else (see http::trust::loopback),
// and the remote-service clients never see it.

#include <memory>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "http/websocket.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace lcu {

// The root certificate of the loopback endpoints (PEM), built into the
// program. The endpoints table's `loopback_ca` replaces it.
std::string_view builtin_loopback_anchor();

// The loopback trust of the installed services.
std::shared_ptr<const http::trust> loopback_trust();

// An HTTP client for the loopback endpoints with their trust; its requests
// carry no time-out unless they set one. Fails only when the TLS back end
// cannot be set up.
util::expected<http::client, std::string> loopback_http_client(const asio::any_io_executor& ex);

// The TLS settings of the League client's WebSocket: the loopback trust,
// TLS 1.3 and 1.2, OpenSSL's default cipher suites and groups, no client
// certificate, and exactly these signature schemes in this order:
// rsa_pkcs1_sha1, ecdsa_sha1, rsa_pkcs1_sha256, ecdsa_secp256r1_sha256,
// rsa_pkcs1_sha384, ecdsa_secp384r1_sha384, rsa_pkcs1_sha512,
// ecdsa_secp521r1_sha512, rsa_pss_rsae_sha256, rsa_pss_rsae_sha384,
// rsa_pss_rsae_sha512, ed25519 (no ed448). Shared and immutable.
std::shared_ptr<const http::websocket_tls> loopback_tls_config();

}  // namespace lcu
