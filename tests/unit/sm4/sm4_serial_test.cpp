// Every form of the one-block-at-a-time SM4 (sm4_serial.h) that this
// machine runs: the example and the million-fold example of GB/T 32907,
// CBC encryption against OpenSSL at lengths from none to many blocks, the
// chain split across calls and in-place buffers. A form the build or the
// processor lacks is skipped, saying so.
#include "sm4.h"
#include "sm4_oracle.h"
#include "sm4_serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using sm4_oracle::Bytes;

namespace {

const char *form_name(int32_t form)
{
  switch (form) {
  case SM4_SERIAL_PORTABLE:
    return "portable";
  case SM4_SERIAL_SSSE3:
    return "ssse3";
  default:
    return "neon";
  }
}

class Sm4Serial : public ::testing::TestWithParam<int32_t> {
protected:
  void SetUp() override
  {
    if (!sm4_serial_form_available(GetParam()))
      GTEST_SKIP() << form_name(GetParam()) << " is not available in this build on this processor";
  }
  // CBC encryption of in from iv in this form; iv as the call leaves it.
  Bytes chained(const sm4_key_schedule &schedule, Bytes &iv, const Bytes &in)
  {
    Bytes out(in.size());
    sm4_serial_chained_form(GetParam(), schedule.round_keys, static_cast<int32_t>(in.size()), iv.data(), in.data(),
                            out.data());
    return out;
  }
};

using sm4_oracle::example_cipher;
using sm4_oracle::example_key;
using sm4_oracle::example_million;

TEST_P(Sm4Serial, PublishedExampleEncryptsAndDecrypts)
{
  sm4_key_schedule enc, dec;
  sm4_set_encrypt_key(&enc, example_key.data());
  sm4_set_decrypt_key(&dec, example_key.data());
  Bytes zero(16, 0);
  const Bytes cipher = chained(enc, zero, example_key);
  EXPECT_EQ(cipher, example_cipher);
  EXPECT_EQ(zero, example_cipher) << "the chain holds the last block";
  zero.assign(16, 0);
  EXPECT_EQ(chained(dec, zero, cipher), example_key);
}

// The example encrypted 1,000,000 times is CBC over a million zero blocks
// with the example as the IV: each block is the one before encrypted. The
// form in use runs it through the block function in
// Sm4Block.PublishedMillionFoldEncryption, which under an emulator takes
// long enough once.
TEST_P(Sm4Serial, PublishedMillionFoldEncryption)
{
  if (GetParam() == sm4_serial_best_form())
    GTEST_SKIP() << "the form in use: Sm4Block.PublishedMillionFoldEncryption runs it";
  sm4_key_schedule enc;
  sm4_set_encrypt_key(&enc, example_key.data());
  const Bytes zeros(16 * 10000, 0);
  Bytes chain = example_key, out(zeros.size());
  for (int call = 0; call < 100; call++)
    sm4_serial_chained_form(GetParam(), enc.round_keys, static_cast<int32_t>(zeros.size()), chain.data(), zeros.data(),
                            out.data());
  EXPECT_EQ(chain, example_million);
}

TEST_P(Sm4Serial, CbcEncryptionMatchesOpenSsl)
{
  std::mt19937 rng(32907 + GetParam());
  for (int blocks : { 0, 1, 2, 3, 31, 32, 33, 256 }) {
    SCOPED_TRACE(blocks);
    const Bytes key = sm4_oracle::random_bytes(rng, 16);
    const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
    const Bytes plain = sm4_oracle::random_bytes(rng, 16 * static_cast<size_t>(blocks));
    sm4_key_schedule enc;
    sm4_set_encrypt_key(&enc, key.data());
    Bytes iv = iv0;
    const Bytes cipher = chained(enc, iv, plain);
    if (blocks == 0) {
      EXPECT_EQ(iv, iv0);
      continue;
    }
    EXPECT_EQ(cipher, sm4_oracle::evp_crypt(EVP_sm4_cbc(), true, key, iv0, plain));
    EXPECT_EQ(iv, Bytes(cipher.end() - 16, cipher.end()));
  }
}

// Decryption keys through the same rounds decrypt single blocks: ECB
// decryption block by block, against OpenSSL.
TEST_P(Sm4Serial, DecryptionKeysDecryptBlocks)
{
  std::mt19937 rng(4 + GetParam());
  for (int i = 0; i < 50; i++) {
    const Bytes key = sm4_oracle::random_bytes(rng, 16);
    const Bytes cipher = sm4_oracle::random_bytes(rng, 16);
    sm4_key_schedule dec;
    sm4_set_decrypt_key(&dec, key.data());
    Bytes zero(16, 0);
    EXPECT_EQ(chained(dec, zero, cipher), sm4_oracle::evp_crypt(EVP_sm4_ecb(), false, key, {}, cipher));
  }
}

// Calls of any whole-block sizes with the chain carried between them, and
// one buffer for input and output, equal one call on separate buffers.
TEST_P(Sm4Serial, SplitAndInPlaceEqualOneCall)
{
  std::mt19937 rng(5 + GetParam());
  const Bytes key = sm4_oracle::random_bytes(rng, 16);
  const Bytes iv0 = sm4_oracle::random_bytes(rng, 16);
  const Bytes plain = sm4_oracle::random_bytes(rng, 96);
  sm4_key_schedule enc;
  sm4_set_encrypt_key(&enc, key.data());
  Bytes iv = iv0;
  const Bytes whole = chained(enc, iv, plain);
  for (const auto &sizes : std::vector<std::vector<int32_t>>{ { 16, 32, 48 }, { 0, 80, 16 }, { 96 } }) {
    Bytes buf = plain, chain = iv0;
    int32_t off = 0;
    for (int32_t n : sizes) {
      sm4_serial_chained_form(GetParam(), enc.round_keys, n, chain.data(), buf.data() + off, buf.data() + off);
      off += n;
    }
    EXPECT_EQ(buf, whole);
    EXPECT_EQ(chain, iv);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Sm4Serial, ::testing::Values(SM4_SERIAL_PORTABLE, SM4_SERIAL_SSSE3, SM4_SERIAL_NEON),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                           return std::string(form_name(info.param));
                         });

// The form in use is the fastest this machine has: a SIMD one wherever the
// processor has it.
TEST(Sm4SerialChoice, BestFormIsTheSimdOneWhereAvailable)
{
  const int32_t best = sm4_serial_best_form();
  EXPECT_TRUE(sm4_serial_form_available(best));
  for (int32_t simd : { SM4_SERIAL_SSSE3, SM4_SERIAL_NEON }) {
    if (sm4_serial_form_available(simd)) {
      EXPECT_EQ(best, simd);
    }
  }
}

// A run that names the form this machine must use checks it
// (VORLU_SM4_EXPECTED_FORM: portable, ssse3 or neon): the suite on an
// emulated x86-64 without SSSE3 must use the portable form.
TEST(Sm4SerialChoice, BestFormIsTheOneTheRunNames)
{
  const char *expected = std::getenv("VORLU_SM4_EXPECTED_FORM");
  if (expected == nullptr)
    GTEST_SKIP() << "VORLU_SM4_EXPECTED_FORM not set";
  EXPECT_STREQ(form_name(sm4_serial_best_form()), expected);
}

}  // namespace
