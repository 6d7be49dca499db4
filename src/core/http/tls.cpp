// TLS set-up shared by the HTTP client and the WebSocket client.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "http/client.hpp"

namespace http {

namespace {

// A store holding every certificate of `pem`; null when there is none.
X509_STORE* anchor_store(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  X509_STORE* store = X509_STORE_new();
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the read that ended the loop
  BIO_free(bio);
  if (added == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

bool holds_certificate(const std::string& pem) {
  X509_STORE* store = anchor_store(pem);
  X509_STORE_free(store);
  return store != nullptr;
}

bool configure_tls(ssl_ctx_st* ctx, const trust& t) {
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (t.legacy_algorithms) SSL_CTX_set_security_level(ctx, 0);
  if (!t.anchor_pem) return true;
  X509_STORE* store = anchor_store(*t.anchor_pem);
  // Without an anchor nothing verifies: an empty store, never the system's.
  SSL_CTX_set_cert_store(ctx, store ? store : X509_STORE_new());
  return store != nullptr;
}

}  // namespace http
