// SM2 with a distinguishing identifier, over a caller's digest and over
// messages of any length, through the library and teesim's crypto_engine.
// OpenSSL forms Z itself on the other side (DigestSign and DigestVerify with
// the identifier set), and e independently for the digest functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "openssl_sm2.h"
#include "vorlu_tee_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 8));
  return v;
}

VORLU_TEE_DATA as_data(Bytes &v) { return VORLU_TEE_DATA{v.data(), static_cast<uint32_t>(v.size())}; }

const Bytes kDefaultId(VORLU_TEE_SM2_DEFAULT_ID, VORLU_TEE_SM2_DEFAULT_ID + VORLU_TEE_SM2_DEFAULT_ID_LEN);

class LibrarySm2Id : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vorlu_tee_algo_sm2_keygen(pub_, pri_), 0u); }
  uint8_t pub_[64] = {};
  uint8_t pri_[32] = {};
};

TEST_F(LibrarySm2Id, DefaultIdentifierIsTheGmtOne) {
  EXPECT_EQ(std::string(kDefaultId.begin(), kDefaultId.end()), "1234567812345678");
}

// Both directions with OpenSSL, for the identifiers peers use and the
// lengths at the ends of what OpenSSL takes.
TEST_F(LibrarySm2Id, SignaturesUnderAnIdentifierInteroperateWithOpenSsl) {
  const struct {
    const char *name;
    Bytes id;
  } cases[] = {{"empty", {}}, {"GM/T default", kDefaultId}, {"zeros", Bytes(5, 0)}, {"8190 bytes", pattern(8190, 9)}};
  for (const auto &c : cases) {
    Bytes msg = pattern(1000, 4), id = c.id;
    uint8_t sig[64] = {};
    ASSERT_EQ(vorlu_tee_algo_sm2_sign_with_id(as_data(msg), as_data(id), pub_, pri_, sig), 0u) << c.name;
    EXPECT_TRUE(openssl_sm2_verify_with_id(pub_, msg, sig, id)) << c.name;
    EXPECT_EQ(vorlu_tee_algo_sm2_verify_with_id(as_data(msg), as_data(id), pub_, sig), 0u) << c.name;

    const Bytes theirs = openssl_sm2_sign_with_id(pri_, pub_, msg, id);
    EXPECT_EQ(vorlu_tee_algo_sm2_verify_with_id(as_data(msg), as_data(id), pub_, theirs.data()), 0u) << c.name;
    EXPECT_EQ(vorlu_tee_algo_sm2_verify_message(as_data(msg), as_data(id), pub_, theirs.data()), 0u) << c.name;
  }
}

TEST_F(LibrarySm2Id, TheIdentifierDecides) {
  Bytes msg = pattern(64, 1), id = kDefaultId, none;
  uint8_t sig[64] = {};
  ASSERT_EQ(vorlu_tee_algo_sm2_sign_with_id(as_data(msg), as_data(id), pub_, pri_, sig), 0u);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify_with_id(as_data(msg), as_data(none), pub_, sig), 1u);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify(as_data(msg), pub_, sig), 1u) << "the existing functions keep the empty one";
  EXPECT_FALSE(openssl_sm2_verify(pub_, msg, sig));

  // The empty identifier agrees with the functions without one.
  uint8_t plain[64] = {};
  ASSERT_EQ(vorlu_tee_algo_sm2_sign(as_data(msg), pub_, pri_, plain), 0u);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify_with_id(as_data(msg), VORLU_TEE_DATA{nullptr, 0}, pub_, plain), 0u);
}

// e through crypto_engine's SM3 stream in pieces of 4096 bytes: the piece
// edges, the empty message and the longest identifier.
TEST_F(LibrarySm2Id, DigestIsSm3OfZAndTheMessage) {
  for (const Bytes &id : {Bytes{}, kDefaultId, pattern(VORLU_TEE_SM2_ID_MAX_LEN, 3)}) {
    for (size_t len : {0u, 1u, 4064u, 4065u, 4096u, 8193u, 100000u}) {
      Bytes msg = pattern(len, 5), i = id;
      uint8_t e[32] = {};
      ASSERT_EQ(vorlu_tee_algo_sm2_digest(as_data(msg), as_data(i), pub_, e), 0u) << len;
      EXPECT_EQ(Bytes(e, e + 32), sm2_e_with_id(pub_, msg, id)) << len << " " << id.size();
    }
  }
}

TEST_F(LibrarySm2Id, DigestSignaturesInteroperateWithOpenSsl) {
  Bytes msg = pattern(300, 8), id = kDefaultId;
  uint8_t e[32] = {}, sig[64] = {};
  ASSERT_EQ(vorlu_tee_algo_sm2_digest(as_data(msg), as_data(id), pub_, e), 0u);
  ASSERT_EQ(vorlu_tee_algo_sm2_sign_digest(e, pub_, pri_, sig), 0u);
  EXPECT_TRUE(openssl_sm2_verify_with_id(pub_, msg, sig, id));
  EXPECT_EQ(vorlu_tee_algo_sm2_verify_digest(e, pub_, sig), 0u);
  e[0] ^= 1;
  EXPECT_EQ(vorlu_tee_algo_sm2_verify_digest(e, pub_, sig), 1u);
  e[0] ^= 1;
  const Bytes theirs = openssl_sm2_sign_with_id(pri_, pub_, msg, id);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify_digest(e, pub_, theirs.data()), 0u);
}

// Beyond the 4096 bytes of one request: 100 kB signed here verifies with
// OpenSSL and with the message functions, and OpenSSL's signature of it
// verifies here; a changed byte at the far end is noticed.
TEST_F(LibrarySm2Id, MessagesOfAnyLengthSignAndVerify) {
  for (const Bytes &id : {Bytes{}, kDefaultId}) {
    Bytes msg = pattern(100 * 1024, 2), i = id;
    uint8_t sig[64] = {};
    ASSERT_EQ(vorlu_tee_algo_sm2_sign_message(as_data(msg), as_data(i), pub_, pri_, sig), 0u);
    EXPECT_TRUE(openssl_sm2_verify_with_id(pub_, msg, sig, id));
    EXPECT_EQ(vorlu_tee_algo_sm2_verify_message(as_data(msg), as_data(i), pub_, sig), 0u);
    msg.back() ^= 0x40;
    EXPECT_EQ(vorlu_tee_algo_sm2_verify_message(as_data(msg), as_data(i), pub_, sig), 1u);
    msg.back() ^= 0x40;
    const Bytes theirs = openssl_sm2_sign_with_id(pri_, pub_, msg, id);
    EXPECT_EQ(vorlu_tee_algo_sm2_verify_message(as_data(msg), as_data(i), pub_, theirs.data()), 0u);
  }
  // A short message signed this way verifies with the single-request forms.
  Bytes small = pattern(10, 1), id = kDefaultId;
  uint8_t sig[64] = {};
  ASSERT_EQ(vorlu_tee_algo_sm2_sign_message(as_data(small), as_data(id), pub_, pri_, sig), 0u);
  EXPECT_EQ(vorlu_tee_algo_sm2_verify_with_id(as_data(small), as_data(id), pub_, sig), 0u);
  // And the empty message, which OpenSSL signs too.
  ASSERT_EQ(vorlu_tee_algo_sm2_sign_message(VORLU_TEE_DATA{nullptr, 0}, as_data(id), pub_, pri_, sig), 0u);
  EXPECT_TRUE(openssl_sm2_verify_with_id(pub_, {}, sig, id));
}

// Z takes the public key as given: one that is not the private key's would
// give a signature nobody can verify, which is refused rather than handed out.
TEST_F(LibrarySm2Id, PublicKeyOfAnotherKeyIsAMismatch) {
  uint8_t other_pub[64], other_pri[32];
  ASSERT_EQ(vorlu_tee_algo_sm2_keygen(other_pub, other_pri), 0u);
  Bytes msg = pattern(5000, 6), id = kDefaultId;
  uint8_t sig[64];
  memset(sig, 0xEE, sizeof sig);
  EXPECT_EQ(vorlu_tee_algo_sm2_sign_message(as_data(msg), as_data(id), other_pub, pri_, sig), VT_ERR_KEY_MISMATCH);
  EXPECT_EQ(Bytes(sig, sig + 64), Bytes(64, 0));
}

TEST_F(LibrarySm2Id, ArgumentChecksComeFirst) {
  Bytes msg = pattern(20, 1), big(4097, 1), id = kDefaultId, long_id(VORLU_TEE_SM2_ID_MAX_LEN + 1, 'x');
  uint8_t sig[64] = {}, e[32] = {};
  const VORLU_TEE_DATA m = as_data(msg), i = as_data(id), empty{nullptr, 0}, unbacked_id{nullptr, 3};
  const struct {
    const char *name;
    VT_Result got, want;
  } cases[] = {
      {"sign_with_id no message", vorlu_tee_algo_sm2_sign_with_id(empty, i, pub_, pri_, sig), VT_ERR_BAD_PARAM},
      {"sign_with_id id without buffer", vorlu_tee_algo_sm2_sign_with_id(m, unbacked_id, pub_, pri_, sig),
       VT_ERR_BAD_PARAM},
      {"sign_with_id no key", vorlu_tee_algo_sm2_sign_with_id(m, i, pub_, nullptr, sig), VT_ERR_BAD_PARAM},
      {"sign_with_id 4097 bytes", vorlu_tee_algo_sm2_sign_with_id(as_data(big), i, pub_, pri_, sig), VT_ERR_BAD_LENGTH},
      {"sign_with_id 8192-byte id", vorlu_tee_algo_sm2_sign_with_id(m, as_data(long_id), pub_, pri_, sig),
       VT_ERR_BAD_LENGTH},
      {"verify_with_id no signature", vorlu_tee_algo_sm2_verify_with_id(m, i, pub_, nullptr), VT_ERR_BAD_PARAM},
      {"verify_with_id 8192-byte id", vorlu_tee_algo_sm2_verify_with_id(m, as_data(long_id), pub_, sig),
       VT_ERR_BAD_LENGTH},
      {"sign_digest no digest", vorlu_tee_algo_sm2_sign_digest(nullptr, pub_, pri_, sig), VT_ERR_BAD_PARAM},
      {"verify_digest no key", vorlu_tee_algo_sm2_verify_digest(e, nullptr, sig), VT_ERR_BAD_PARAM},
      {"digest message without buffer", vorlu_tee_algo_sm2_digest(VORLU_TEE_DATA{nullptr, 1}, i, pub_, e),
       VT_ERR_BAD_PARAM},
      {"digest no output", vorlu_tee_algo_sm2_digest(m, i, pub_, nullptr), VT_ERR_BAD_PARAM},
      {"digest 8192-byte id", vorlu_tee_algo_sm2_digest(m, as_data(long_id), pub_, e), VT_ERR_BAD_LENGTH},
      {"sign_message no signature", vorlu_tee_algo_sm2_sign_message(m, i, pub_, pri_, nullptr), VT_ERR_BAD_PARAM},
      {"sign_message 8192-byte id", vorlu_tee_algo_sm2_sign_message(m, as_data(long_id), pub_, pri_, sig),
       VT_ERR_BAD_LENGTH},
      {"verify_message id without buffer", vorlu_tee_algo_sm2_verify_message(m, unbacked_id, pub_, sig),
       VT_ERR_BAD_PARAM},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
