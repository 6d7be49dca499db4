/*
 * Wraps an OpenSSL digest context behind a pointer: update feeds it, and hex_digest finishes it,
 * starts it anew and spells the bytes as digits. A moved-from object has no context and must be
 * assigned to before further use.
 */
#include "text/sha256.hpp"

#include <array>
#include <new>

#include <openssl/evp.h>

namespace text {

struct sha256::state {
  state() : ctx(EVP_MD_CTX_new()) {
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  ~state() { EVP_MD_CTX_free(ctx); }
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  EVP_MD_CTX* ctx;
};

sha256::sha256() : s_(std::make_unique<state>()) {}
// Defined here because std::unique_ptr needs the complete state type to delete it.
sha256::~sha256() = default;
sha256::sha256(sha256&&) noexcept = default;
sha256& sha256::operator=(sha256&&) noexcept = default;

void sha256::update(std::string_view bytes) { EVP_DigestUpdate(s_->ctx, bytes.data(), bytes.size()); }

std::string sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(s_->ctx, md.data(), &n);
  // A finished context takes no more data until it is initialised again.
  EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(digits[md[i] >> 4]);
    out.push_back(digits[md[i] & 0xf]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  sha256 h;
  h.update(bytes);
  return h.hex_digest();
}

}  // namespace text
