/*
 * Fixed digests check the one-shot hash, which then serves as the reference for the incremental
 * one.
 */
#include "text/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(text::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(text::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndTheStateStartsOver) {
  const std::string whole(100'000, 'q');
  text::sha256 h;
  // 333 is no multiple of SHA-256's 64-byte block, so pieces straddle blocks; the last has 100
  // bytes.
  for (std::size_t at = 0; at < whole.size(); at += 333) h.update(std::string_view(whole).substr(at, 333));
  EXPECT_EQ(h.hex_digest(), text::sha256_hex(whole));
  h.update("abc");
  EXPECT_EQ(h.hex_digest(), text::sha256_hex("abc"));
}

}  // namespace
