// The SM4 block function and key schedule: the example of GB/T 32907, its
// million-fold encryption, round trips and in-place blocks.
#include "sm4.h"
#include "sm4_oracle.h"

#include <gtest/gtest.h>

#include <cstring>

using sm4_oracle::Bytes;

namespace {

using sm4_oracle::example_cipher;
using sm4_oracle::example_key;
using sm4_oracle::example_million;

TEST(Sm4Block, PublishedExampleEncryptsAndDecrypts)
{
  sm4_key_schedule enc, dec;
  sm4_set_encrypt_key(&enc, example_key.data());
  sm4_set_decrypt_key(&dec, example_key.data());
  EXPECT_EQ(enc.direction, SM4_DIRECTION_ENCRYPT);
  EXPECT_EQ(dec.direction, SM4_DIRECTION_DECRYPT);

  Bytes out(16), back(16);
  sm4_crypt_block(enc.round_keys, example_key.data(), out.data());
  EXPECT_EQ(out, example_cipher);
  sm4_crypt_block(dec.round_keys, out.data(), back.data());
  EXPECT_EQ(back, example_key);
}

// The same example encrypted 1,000,000 times with the same key, in place.
TEST(Sm4Block, PublishedMillionFoldEncryption)
{
  sm4_key_schedule enc;
  sm4_set_encrypt_key(&enc, example_key.data());
  Bytes block = example_key;
  for (int i = 0; i < 1000000; i++)
    sm4_crypt_block(enc.round_keys, block.data(), block.data());
  EXPECT_EQ(block, example_million);
}

// The decryption schedule is the encryption schedule reversed; the round
// keys of the example are those published with it.
TEST(Sm4Block, DecryptScheduleIsTheEncryptScheduleReversed)
{
  uint32_t rk[32];
  sm4_expand_key(rk, example_key.data());
  const uint32_t published[] = { 0xf12186f9u, 0x41662b61u, 0x5a6ab19au, 0x7ba92077u };
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(rk[i], published[i]) << i;
  EXPECT_EQ(rk[31], 0x9124a012u);
  sm4_key_schedule dec;
  sm4_set_decrypt_key(&dec, example_key.data());
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(dec.round_keys[i], rk[31 - i]) << i;
}

TEST(Sm4Block, RandomBlocksMatchOpenSslAndRoundTrip)
{
  std::mt19937 rng(32907);
  for (int i = 0; i < 200; i++) {
    const Bytes key = sm4_oracle::random_bytes(rng, 16);
    const Bytes plain = sm4_oracle::random_bytes(rng, 16);
    sm4_key_schedule enc, dec;
    sm4_set_encrypt_key(&enc, key.data());
    sm4_set_decrypt_key(&dec, key.data());
    Bytes cipher(16), back(16);
    sm4_crypt_block(enc.round_keys, plain.data(), cipher.data());
    EXPECT_EQ(cipher, sm4_oracle::evp_crypt(EVP_sm4_ecb(), true, key, {}, plain));
    sm4_crypt_block(dec.round_keys, cipher.data(), back.data());
    EXPECT_EQ(back, plain);
  }
}

}  // namespace
