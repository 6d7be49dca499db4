/*
 * Builds throwaway certificate authorities and server leaves in memory with OpenSSL and hands them
 * out as PEM text. Two builders share the key, extension and PEM helpers: make_cert for the modern
 * set, make_v1_root and make_leaf for the legacy one. In each set the root comes first, because a
 * leaf takes its issuer name from the root and is signed with the root's key. The accessors keep
 * the finished sets in function-local statics, so concurrent first calls build a set once, and a
 * build that throws is tried again on the next call.
 */
#include "support/test_certs.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {
namespace {

// The free function is part of the type, so the smart pointers need no deleter passed when they
// are made.
template <class T, void (*F)(T*)>
struct deleter {
  void operator()(T* p) const { F(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, deleter<X509, X509_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

pkey_ptr make_key() {
  pkey_ptr k(EVP_EC_gen("P-256"));
  check(k != nullptr, "key");
  return k;
}

// The context gives "hash" the subject's public key and "keyid" the issuer's key identifier, so
// the key must be set on `cert` before this call. X509_add_ext stores a copy, hence the free
// afterwards.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer and issuer_key the certificate is its own issuer and signs itself.
x509_ptr make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial) {
  x509_ptr c(X509_new());
  // The field counts from zero: 2 means version 3, the first that may carry extensions.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : c.get();
  X509_set_issuer_name(c.get(), X509_get_subject_name(signer));
  if (ca) {
    add_ext(c.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The leaf's "keyid" below is copied from this identifier, so an authority needs it before it
    // can issue leaves.
    add_ext(c.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(c.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_ext(c.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients that connect by address match the IP entries, not the DNS one or the CN.
    add_ext(c.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    add_ext(c.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last, since the signature covers every field and extension set above.
  check(X509_sign(c.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return c;
}

std::string pem(X509* c) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed.
  std::string s(data, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

std::string pem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  std::string s(data, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

// Serials stay distinct under one issuer: from 1, the root gets 1, the leaf 2 and the Ed448 leaf
// 3.
void make_authority(const char* name, long serial, std::string& ca_out, key_pair& leaf_out,
                    key_pair* ed448_leaf_out = nullptr) {
  auto ca_key = make_key();
  auto ca = make_cert(ca_key.get(), name, nullptr, nullptr, true, serial);
  auto leaf_key = make_key();
  auto leaf = make_cert(leaf_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, serial + 1);
  ca_out = pem(ca.get());
  leaf_out = {pem(leaf.get()), pem(leaf_key.get())};
  if (ed448_leaf_out) {
    pkey_ptr ed_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
    check(ed_key != nullptr, "key");
    auto ed_leaf = make_cert(ed_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, serial + 2);
    *ed448_leaf_out = {pem(ed_leaf.get()), pem(ed_key.get())};
  }
}

pkey_ptr make_rsa_key() {
  // The size is read as a size_t from variadic arguments; a plain int there would be undefined
  // behaviour.
  pkey_ptr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  check(k != nullptr, "key");
  return k;
}

// A version 1 root without extensions, self-signed with SHA-1.
x509_ptr make_v1_root(EVP_PKEY* key, const char* cn, long serial) {
  x509_ptr c(X509_new());
  // Zero means version 1, which has no place for extensions.
  X509_set_version(c.get(), 0);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(c.get(), name);
  check(X509_sign(c.get(), key, EVP_sha1()) > 0, "sign");
  return c;
}

// A server leaf named "rclient" (not 127.0.0.1) signed with `md`.
x509_ptr make_leaf(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const EVP_MD* md, long serial) {
  x509_ptr c(X509_new());
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("rclient"), -1, -1, 0);
  X509_set_issuer_name(c.get(), X509_get_subject_name(issuer));
  add_ext(c.get(), issuer, NID_subject_alt_name, "DNS:rclient");
  check(X509_sign(c.get(), issuer_key, md) > 0, "sign");
  return c;
}

}  // namespace

const legacy_cert_set& legacy_certs() {
  static const legacy_cert_set set = [] {
    legacy_cert_set s;
    auto ca_key = make_rsa_key();
    auto ca = make_v1_root(ca_key.get(), "varnolol legacy test root", 200);
    auto leaf_key = make_rsa_key();
    auto leaf = make_leaf(leaf_key.get(), ca.get(), ca_key.get(), EVP_sha1(), 201);
    s.ca_pem = pem(ca.get());
    s.leaf = {pem(leaf.get()), pem(leaf_key.get())};

    auto other_key = make_rsa_key();
    // The key is dropped after this, so no leaf exists under the unrelated root.
    s.other_ca_pem = pem(make_v1_root(other_key.get(), "unrelated legacy test root", 300).get());
    return s;
  }();
  return set;
}

const cert_set& test_certs() {
  static const cert_set set = [] {
    cert_set s;
    make_authority("varnolol test CA", 1, s.ca_pem, s.leaf, &s.ed448_leaf);
    make_authority("unrelated test CA", 100, s.other_ca_pem, s.other_leaf);
    return s;
  }();
  return set;
}

}  // namespace test_support
