// SM2 through the library and teesim's crypto_engine, with OpenSSL on the
// other side of signatures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "openssl_sm2.h"
#include "order_two_forgery.h"
#include "vorlu_tee_client.h"

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

VORLU_TEE_DATA as_data(std::vector<uint8_t> &v) { return VORLU_TEE_DATA{v.data(), static_cast<uint32_t>(v.size())}; }

class LibrarySm2 : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vorlu_tee_algo_sm2_keygen(pub_, pri_), 0u); }
  uint8_t pub_[64] = {};
  uint8_t pri_[32] = {};
};

TEST_F(LibrarySm2, SignThenVerifyAndChangedBytesFail) {
  for (size_t len : {1u, 100u, 4096u}) {
    std::vector<uint8_t> msg = pattern(len, 1);
    uint8_t sig[64] = {};
    ASSERT_EQ(vorlu_tee_algo_sm2_sign(as_data(msg), pub_, pri_, sig), 0u) << len;
    EXPECT_EQ(vorlu_tee_algo_sm2_verify(as_data(msg), pub_, sig), 0u) << len;
    msg[len / 2] ^= 0x01;
    EXPECT_EQ(vorlu_tee_algo_sm2_verify(as_data(msg), pub_, sig), 1u) << len;
    msg[len / 2] ^= 0x01;
    sig[40] ^= 0x80;
    EXPECT_EQ(vorlu_tee_algo_sm2_verify(as_data(msg), pub_, sig), 1u) << len;
  }
}

TEST_F(LibrarySm2, OurSignatureVerifiesWithOpenSsl) {
  std::vector<uint8_t> msg = pattern(333, 7);
  uint8_t sig[64] = {};
  ASSERT_EQ(vorlu_tee_algo_sm2_sign(as_data(msg), pub_, pri_, sig), 0u);
  EXPECT_TRUE(openssl_sm2_verify(pub_, msg, sig));
  msg[0] ^= 1;
  EXPECT_FALSE(openssl_sm2_verify(pub_, msg, sig));
}

TEST_F(LibrarySm2, OpenSslSignatureVerifiesHere) {
  std::vector<uint8_t> pair = openssl_sm2_keypair();
  std::vector<uint8_t> msg = pattern(50, 3);
  std::vector<uint8_t> sig = openssl_sm2_sign(pair.data(), pair.data() + 32, msg);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify(as_data(msg), pair.data() + 32, sig.data()), 0u);
  // And a signature made here with OpenSSL's key verifies with OpenSSL.
  uint8_t ours[64];
  ASSERT_EQ(vorlu_tee_algo_sm2_sign(as_data(msg), pair.data() + 32, pair.data(), ours), 0u);
  EXPECT_TRUE(openssl_sm2_verify(pair.data() + 32, msg, ours));
}

TEST_F(LibrarySm2, EncryptionLengthsAndRoundTrip) {
  for (size_t len : {1u, 4000u}) {
    std::vector<uint8_t> plain = pattern(len, 9);
    VORLU_TEE_DATA cipher{};
    ASSERT_EQ(vorlu_tee_algo_sm2_encrypt(as_data(plain), pub_, &cipher), 0u) << len;
    EXPECT_EQ(cipher.dsize, len + 96);
    VORLU_TEE_DATA back{};
    ASSERT_EQ(vorlu_tee_algo_sm2_decrypt(cipher, pub_, pri_, &back), 0u) << len;
    EXPECT_EQ(std::vector<uint8_t>(back.dptr, back.dptr + back.dsize), plain);
    free(cipher.dptr);
    free(back.dptr);
  }
  std::vector<uint8_t> too_long = pattern(4001, 0);
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
  EXPECT_EQ(vorlu_tee_algo_sm2_encrypt(as_data(too_long), pub_, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(out.dptr, reinterpret_cast<uint8_t *>(8));
}

TEST_F(LibrarySm2, TwoEncryptionsDifferAndBothDecrypt) {
  std::vector<uint8_t> plain = pattern(64, 5);
  VORLU_TEE_DATA c1{}, c2{};
  ASSERT_EQ(vorlu_tee_algo_sm2_encrypt(as_data(plain), pub_, &c1), 0u);
  ASSERT_EQ(vorlu_tee_algo_sm2_encrypt(as_data(plain), pub_, &c2), 0u);
  EXPECT_NE(std::vector<uint8_t>(c1.dptr, c1.dptr + c1.dsize), std::vector<uint8_t>(c2.dptr, c2.dptr + c2.dsize));
  for (VORLU_TEE_DATA *c : {&c1, &c2}) {
    VORLU_TEE_DATA back{};
    ASSERT_EQ(vorlu_tee_algo_sm2_decrypt(*c, pub_, pri_, &back), 0u);
    EXPECT_EQ(std::vector<uint8_t>(back.dptr, back.dptr + back.dsize), plain);
    free(back.dptr);
    free(c->dptr);
  }
}

TEST_F(LibrarySm2, ShortCiphertextReportsTheTaStatus) {
  std::vector<uint8_t> short_cipher = pattern(96, 2);
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm2_decrypt(as_data(short_cipher), pub_, pri_, &out), 0xFF030002u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "UUID: { 0xc6c53aba 0x9669 0x4668 { 0xa7 0xf2 0x20 0x56 0x29 0xd0 0x0f 0x88 }}  "
            "TEEC_InvokeCommand [0x05] failed: 0xfffe0000 / 4\n");
  EXPECT_EQ(out.dptr, nullptr);
  EXPECT_EQ(out.dsize, 0u);
  std::vector<uint8_t> too_long = pattern(4097, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm2_decrypt(as_data(too_long), pub_, pri_, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // refused before any request
}

TEST_F(LibrarySm2, PublicKeysOffTheCurveVerifyAndEncryptNothing) {
  // (1, 0) doubles to the point at infinity: the signature forged for it
  // passes a verification that does not test the key against the curve.
  std::vector<uint8_t> one_zero(64, 0);
  one_zero[31] = 1;
  std::vector<uint8_t> msg = pattern(100, 3);
  std::vector<uint8_t> forged = oracle::forge_for_order_two_key(one_zero, msg);
  EXPECT_THROW(openssl_sm2_verify(one_zero.data(), msg, forged.data()), std::runtime_error);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify(as_data(msg), one_zero.data(), forged.data()), 1u);
  // Encryption to it and to a point off the curve fails in the TA.
  for (const std::vector<uint8_t> &pub : {one_zero, pattern(64, 1)}) {
    EXPECT_THROW(openssl_sm2_verify(pub.data(), msg, forged.data()), std::runtime_error);
    VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlu_tee_algo_sm2_encrypt(as_data(msg), pub.data(), &out), 0xFFFF0000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "UUID: { 0xc6c53aba 0x9669 0x4668 { 0xa7 0xf2 0x20 0x56 0x29 0xd0 0x0f 0x88 }}  "
              "TEEC_InvokeCommand [0x04] failed: 0xffff0000 / 4\n");
    EXPECT_EQ(out.dptr, nullptr);
    EXPECT_EQ(out.dsize, 0u);
  }
}

TEST_F(LibrarySm2, EmptyMessagesAreRefused) {
  uint8_t byte = 0, sig[64] = {};
  EXPECT_EQ(vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA{&byte, 0}, pub_, pri_, sig), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify(VORLU_TEE_DATA{&byte, 0}, pub_, sig), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(std::vector<uint8_t>(sig, sig + 64), std::vector<uint8_t>(64, 0));
  VORLU_TEE_DATA out{reinterpret_cast<uint8_t *>(8), 8};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA{&byte, 0}, pub_, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA{&byte, 0}, pub_, pri_, &out), VT_ERR_BAD_LENGTH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // refused before any request
  EXPECT_EQ(out.dptr, reinterpret_cast<uint8_t *>(8));
  EXPECT_EQ(out.dsize, 8u);
}

}  // namespace
