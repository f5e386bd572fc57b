// The PKCS#7 check of a decrypted last block, against OpenSSL's own check:
// the block is encrypted without padding and OpenSSL decrypts it with
// padding on, so whatever OpenSSL refuses must be refused here and the
// length it keeps must match.
#include "sm4_pkcs7.h"
#include "sm4_oracle.h"

#include <gtest/gtest.h>

#include <optional>

using sm4_oracle::Bytes;

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// The padding length OpenSSL finds in block (16 - the plaintext it keeps),
// or none when it refuses the padding.
std::optional<uint32_t> openssl_padding_length(const Bytes &block)
{
  const Bytes key = sm4_oracle::from_hex("000102030405060708090a0b0c0d0e0f");
  const Bytes cipher = sm4_oracle::evp_crypt(EVP_sm4_ecb(), true, key, {}, block);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  Bytes out(32);
  int len = 0, tail = 0;
  EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key.data(), nullptr), 1);
  EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), out.data(), &len, cipher.data(), 16), 1);
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1)
    return std::nullopt;
  return static_cast<uint32_t>(16 - (len + tail));
}

void expect_like_openssl(const Bytes &block, const std::string &what)
{
  const std::optional<uint32_t> expected = openssl_padding_length(block);
  EXPECT_EQ(sm4_pkcs7_padding_length(block.data()), expected.value_or(0u)) << what;
}

Bytes block_with_padding(std::mt19937 &rng, uint32_t p)
{
  Bytes block = sm4_oracle::random_bytes(rng, 16);
  for (uint32_t i = 16 - p; i < 16; i++)
    block[i] = static_cast<uint8_t>(p);
  return block;
}

TEST(Sm4Pkcs7, EveryGoodPaddingLengthIsFound)
{
  std::mt19937 rng(11);
  for (uint32_t p = 1; p <= 16; p++) {
    const Bytes block = block_with_padding(rng, p);
    EXPECT_EQ(sm4_pkcs7_padding_length(block.data()), p);
    expect_like_openssl(block, "good padding " + std::to_string(p));
  }
}

TEST(Sm4Pkcs7, EveryLastByteOutOfRangeIsRefused)
{
  // A last byte of 0 or above 16, over bytes that would make a good padding
  // of any shorter length.
  std::mt19937 rng(12);
  for (uint32_t last = 0; last < 256; last++) {
    if (last >= 1 && last <= 16)
      continue;
    Bytes block = sm4_oracle::random_bytes(rng, 16);
    block[15] = static_cast<uint8_t>(last);
    EXPECT_EQ(sm4_pkcs7_padding_length(block.data()), 0u) << "last byte " << last;
    expect_like_openssl(block, "last byte " + std::to_string(last));
  }
  const Bytes all_ff(16, 0xFF);
  EXPECT_EQ(sm4_pkcs7_padding_length(all_ff.data()), 0u);
  const Bytes all_17(16, 17);
  EXPECT_EQ(sm4_pkcs7_padding_length(all_17.data()), 0u);
}

TEST(Sm4Pkcs7, OneUnequalByteAtEachPositionOfThePaddingIsRefused)
{
  std::mt19937 rng(13);
  for (uint32_t p = 2; p <= 16; p++) {
    for (uint32_t at = 16 - p; at < 15; at++) {
      for (uint8_t flip : { 0x01, 0x10, 0x80 }) {
        Bytes block = block_with_padding(rng, p);
        block[at] ^= flip;
        EXPECT_EQ(sm4_pkcs7_padding_length(block.data()), 0u) << "padding " << p << ", byte " << at << " changed";
        expect_like_openssl(block, "padding " + std::to_string(p) + " with byte " + std::to_string(at) + " changed");
      }
    }
  }
  // A count in range over bytes of another count.
  const Bytes nines = sm4_oracle::from_hex("000102030405060708090a0909090905");
  EXPECT_EQ(sm4_pkcs7_padding_length(nines.data()), 0u);
}

TEST(Sm4Pkcs7, BytesBeforeThePaddingDoNotMatter)
{
  // A byte just before the padding that equals the count, or not.
  std::mt19937 rng(14);
  for (uint32_t p = 1; p < 16; p++) {
    Bytes block = block_with_padding(rng, p);
    block[15 - p] = static_cast<uint8_t>(p);
    EXPECT_EQ(sm4_pkcs7_padding_length(block.data()), p);
    block[15 - p] = static_cast<uint8_t>(p + 1);
    EXPECT_EQ(sm4_pkcs7_padding_length(block.data()), p);
  }
}

TEST(Sm4Pkcs7, RandomBlocksAgreeWithOpenSsl)
{
  // Random blocks are nearly all refused; blocks ending in 1 or 2 bytes of
  // 1 or 2 mix in the good cases.
  std::mt19937 rng(15);
  for (int i = 0; i < 3000; i++) {
    Bytes block = sm4_oracle::random_bytes(rng, 16);
    if (i % 3 == 0)
      block[15] = static_cast<uint8_t>(rng() % 3);
    if (i % 6 == 0)
      block[14] = block[15];
    expect_like_openssl(block, "random block " + std::to_string(i));
  }
}

}  // namespace
