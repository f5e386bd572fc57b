// ECB and CBC over whole blocks: agreement with OpenSSL, the IV carried in
// place across calls, in-place buffers, the direction word and empty input.
#include "sm4.h"
#include "sm4_oracle.h"

#include <gtest/gtest.h>

#include <cstring>

using sm4_oracle::Bytes;

namespace {

struct Keys {
  Bytes key;
  sm4_key_schedule enc;
  sm4_key_schedule dec;
};

Keys make_keys(std::mt19937 &rng)
{
  Keys k;
  k.key = sm4_oracle::random_bytes(rng, 16);
  sm4_set_encrypt_key(&k.enc, k.key.data());
  sm4_set_decrypt_key(&k.dec, k.key.data());
  return k;
}

Bytes ecb(const sm4_key_schedule &schedule, const Bytes &in)
{
  Bytes out(in.size());
  sm4_ecb_crypt(&schedule, static_cast<int32_t>(in.size()), in.data(), out.data());
  return out;
}

// CBC in one call; iv is updated as the call leaves it.
Bytes cbc(const sm4_key_schedule &schedule, int32_t direction, Bytes &iv, const Bytes &in)
{
  Bytes out(in.size());
  sm4_cbc_crypt(&schedule, direction, static_cast<int32_t>(in.size()), iv.data(), in.data(), out.data());
  return out;
}

TEST(Sm4Modes, EcbMatchesOpenSsl)
{
  std::mt19937 rng(1);
  for (int i = 0; i < 50; i++) {
    const Keys k = make_keys(rng);
    const Bytes plain = sm4_oracle::random_bytes(rng, 16 * (rng() % 64 + 1));
    const Bytes cipher = ecb(k.enc, plain);
    EXPECT_EQ(cipher, sm4_oracle::evp_crypt(EVP_sm4_ecb(), true, k.key, {}, plain));
    EXPECT_EQ(ecb(k.dec, cipher), plain);
  }
}

TEST(Sm4Modes, CbcMatchesOpenSslAndLeavesTheLastCiphertextBlockInIv)
{
  std::mt19937 rng(2);
  for (int i = 0; i < 50; i++) {
    const Keys k = make_keys(rng);
    const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
    const Bytes plain = sm4_oracle::random_bytes(rng, 16 * (rng() % 64 + 1));
    const Bytes expected = sm4_oracle::evp_crypt(EVP_sm4_cbc(), true, k.key, iv0, plain);
    const Bytes last_block(expected.end() - 16, expected.end());

    Bytes iv = iv0;
    const Bytes cipher = cbc(k.enc, SM4_DIRECTION_ENCRYPT, iv, plain);
    EXPECT_EQ(cipher, expected);
    EXPECT_EQ(iv, last_block);

    iv = iv0;
    EXPECT_EQ(cbc(k.dec, SM4_DIRECTION_DECRYPT, iv, cipher), plain);
    EXPECT_EQ(iv, last_block);
  }
}

// A chain cut into calls of any whole-block sizes, with the IV buffer
// carried between them, equals the chain in one call.
TEST(Sm4Modes, CbcSplitAcrossCallsEqualsOneCall)
{
  std::mt19937 rng(3);
  const Keys k = make_keys(rng);
  const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
  const Bytes plain = sm4_oracle::random_bytes(rng, 96);
  Bytes iv = iv0;
  const Bytes cipher = cbc(k.enc, SM4_DIRECTION_ENCRYPT, iv, plain);

  const std::vector<std::vector<size_t>> splits = {
    { 16, 32, 48 }, { 48, 48 }, { 16, 16, 16, 16, 16, 16 }, { 0, 80, 16 }
  };
  for (const auto &sizes : splits) {
    for (const bool encrypt : { true, false }) {
      SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
      const Bytes &in = encrypt ? plain : cipher;
      Bytes out(in.size());
      Bytes chain = iv0;
      size_t off = 0;
      for (size_t n : sizes) {
        sm4_cbc_crypt(encrypt ? &k.enc : &k.dec, encrypt ? SM4_DIRECTION_ENCRYPT : SM4_DIRECTION_DECRYPT,
                      static_cast<int32_t>(n), chain.data(), in.data() + off, out.data() + off);
        off += n;
      }
      ASSERT_EQ(off, in.size());
      EXPECT_EQ(out, encrypt ? cipher : plain);
      EXPECT_EQ(chain, Bytes(cipher.end() - 16, cipher.end()));
    }
  }
}

// Input and output may be one buffer in every mode and direction.
TEST(Sm4Modes, InPlaceEqualsSeparateBuffers)
{
  std::mt19937 rng(4);
  const Keys k = make_keys(rng);
  const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
  const Bytes plain = sm4_oracle::random_bytes(rng, 160);
  const Bytes cipher = sm4_oracle::evp_crypt(EVP_sm4_cbc(), true, k.key, iv0, plain);

  Bytes buf = cipher, iv = iv0;
  sm4_cbc_crypt(&k.dec, SM4_DIRECTION_DECRYPT, 160, iv.data(), buf.data(), buf.data());
  EXPECT_EQ(buf, plain);

  buf = plain;
  iv = iv0;
  sm4_cbc_crypt(&k.enc, SM4_DIRECTION_ENCRYPT, 160, iv.data(), buf.data(), buf.data());
  EXPECT_EQ(buf, cipher);

  buf = plain;
  sm4_ecb_crypt(&k.enc, 160, buf.data(), buf.data());
  EXPECT_EQ(buf, sm4_oracle::evp_crypt(EVP_sm4_ecb(), true, k.key, {}, plain));
}

// Only SM4_DIRECTION_ENCRYPT encrypts; every other value decrypts.
TEST(Sm4Modes, CbcDirectionOtherThanEncryptDecrypts)
{
  std::mt19937 rng(5);
  const Keys k = make_keys(rng);
  const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
  const Bytes plain = sm4_oracle::random_bytes(rng, 64);
  const Bytes cipher = sm4_oracle::evp_crypt(EVP_sm4_cbc(), true, k.key, iv0, plain);
  for (int32_t direction : { 0, 2, -1, 0x7fffffff }) {
    SCOPED_TRACE(direction);
    Bytes iv = iv0;
    EXPECT_EQ(cbc(k.dec, direction, iv, cipher), plain);
  }
}

TEST(Sm4Modes, EmptyInputWritesNothingAndKeepsIv)
{
  std::mt19937 rng(6);
  const Keys k = make_keys(rng);
  const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
  const Bytes in = sm4_oracle::random_bytes(rng, 16);
  const Bytes untouched(16, 0xEE);
  for (int32_t direction : { SM4_DIRECTION_ENCRYPT, SM4_DIRECTION_DECRYPT }) {
    Bytes out = untouched, iv = iv0;
    sm4_cbc_crypt(direction == SM4_DIRECTION_ENCRYPT ? &k.enc : &k.dec, direction, 0, iv.data(), in.data(), out.data());
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(iv, iv0);
  }
  Bytes out = untouched;
  sm4_ecb_crypt(&k.enc, 0, in.data(), out.data());
  EXPECT_EQ(out, untouched);
}

}  // namespace
