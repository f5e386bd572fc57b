// Held keys under a distinguishing identifier, over a caller's digest, and
// the public half of a held key by name; OpenSSL, which forms Z itself, is
// the judge of every signature.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library_calls.h"
#include "oracle.h"
#include "raw_request.h"
#include "records.h"
#include "vorlu_tee_client.h"

namespace {

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes generate(const std::string &name) {
  Bytes pub(64);
  EXPECT_EQ(vorlu_tee_km_sm2_keygen(uid(name), pub.data()), 0u);
  return pub;
}

TEST(HeldKeyIdentifiers, SignaturesVerifyWithOpensslUnderTheirIdentifierOnly) {
  const Bytes pub = generate("with-id");
  const Bytes gmt = text(VORLU_TEE_SM2_DEFAULT_ID);
  // OpenSSL takes identifiers of up to 8190 bytes.
  const std::vector<Bytes> ids = {Bytes{}, gmt, Bytes{0, 0, 1}, pattern(8190, 4)};
  const std::vector<Bytes> messages = {Bytes{}, pattern(1, 2), pattern(5000, 3)};
  for (const Bytes &id : ids) {
    for (const Bytes &msg : messages) {
      SCOPED_TRACE("id " + std::to_string(id.size()) + " bytes, message " + std::to_string(msg.size()));
      uint8_t sig[64] = {};
      ASSERT_EQ(vorlu_tee_km_sm2_sign_with_id(uid("with-id"), view(msg), view(id), sig), 0u);
      EXPECT_TRUE(openssl_sm2_verify_with_id(pub.data(), msg, sig, id));
      EXPECT_FALSE(openssl_sm2_verify_with_id(pub.data(), msg, sig, id == gmt ? Bytes{} : gmt));
      EXPECT_EQ(vorlu_tee_km_sm2_verify_with_id(uid("with-id"), view(msg), view(id), sig), 0u);
      Bytes changed = msg;
      changed.push_back(0);
      EXPECT_NE(vorlu_tee_km_sm2_verify_with_id(uid("with-id"), view(changed), view(id), sig), 0u);
    }
  }
  // The empty identifier is the one the plain commands use.
  const Bytes msg = pattern(300, 9);
  uint8_t sig[64] = {};
  ASSERT_EQ(vorlu_tee_km_sm2_sign_with_id(uid("with-id"), view(msg), view(Bytes{}), sig), 0u);
  EXPECT_EQ(vorlu_tee_km_sm2_verify(uid("with-id"), view(msg), sig), 0u);
}

TEST(HeldKeyIdentifiers, DigestsComputedByCryptoEngineSignAndVerify) {
  const Bytes pub = generate("digest");
  const Bytes id = text(VORLU_TEE_SM2_DEFAULT_ID), msg = pattern(70000, 5);
  uint8_t e[32] = {};
  ASSERT_EQ(vorlu_tee_algo_sm2_digest(view(msg), view(id), pub.data(), e), 0u);
  uint8_t sig[64] = {};
  ASSERT_EQ(vorlu_tee_km_sm2_sign_digest(uid("digest"), e, sig), 0u);
  EXPECT_TRUE(openssl_sm2_verify_with_id(pub.data(), msg, sig, id));
  EXPECT_EQ(vorlu_tee_km_sm2_verify_digest(uid("digest"), e, sig), 0u);
  e[31] ^= 1;
  EXPECT_NE(vorlu_tee_km_sm2_verify_digest(uid("digest"), e, sig), 0u);
}

TEST(HeldKeyIdentifiers, ThePublicKeyIsFoundByName) {
  const Bytes pub = generate("found-again");
  Bytes got(64);
  ASSERT_EQ(vorlu_tee_km_sm2_pubkey(uid("found-again"), got.data()), 0u);
  EXPECT_EQ(got, pub);
  EXPECT_EQ(vorlu_tee_km_sm2_pubkey(uid("no-such-key"), got.data()), TEEC_ERROR_ITEM_NOT_FOUND);
  // A secure object of that name is not a key.
  ASSERT_EQ(vorlu_tee_sos_store(uid("an-object"), view(pattern(10, 1))), 0u);
  EXPECT_EQ(vorlu_tee_km_sm2_pubkey(uid("an-object"), got.data()), TEEC_ERROR_ITEM_NOT_FOUND);
  uint8_t sig[64] = {}, e[32] = {};
  EXPECT_EQ(vorlu_tee_km_sm2_sign_digest(uid("no-such-key"), e, sig), TEEC_ERROR_ITEM_NOT_FOUND);
}

// P1 of the identifier commands as a hostile client may send it: each is
// refused before any key is read, and the key still signs afterwards.
TEST(HeldKeyIdentifiers, MalformedRequestsAreRefused) {
  generate("target");
  const Bytes rec = id_record(own_fingerprint(), "target");
  struct Case {
    const char *what;
    uint32_t command;
    uint32_t types;
    Bytes p1;
    TEEC_Result want;
  } cases[] = {
      {"no identifier length", 14, 0x2655, Bytes{}, TEEC_ERROR_BAD_PARAMETERS},
      {"one byte of length", 14, 0x2655, Bytes{0}, TEEC_ERROR_BAD_PARAMETERS},
      {"identifier of 8192 bytes", 14, 0x2655,
       [] {
         Bytes b = {0x20, 0x00};
         b.resize(2 + 8192);
         return b;
       }(),
       TEEC_ERROR_BAD_PARAMETERS},
      {"identifier longer than the buffer", 15, 0x2555, Bytes{0, 5, 'a', 'b'}, TEEC_ERROR_BAD_PARAMETERS},
      {"length 0xffff", 15, 0x2555, Bytes{0xff, 0xff, 1, 2, 3}, TEEC_ERROR_BAD_PARAMETERS},
      {"digest of 31 bytes", 16, 0x2655, Bytes(31), TEEC_ERROR_BAD_PARAMETERS},
      {"digest of 33 bytes", 17, 0x2555, Bytes(33), TEEC_ERROR_BAD_PARAMETERS},
      {"sign types word for verify", 17, 0x2655, Bytes(32), TEEC_ERROR_BAD_PARAMETERS},
  };
  for (Case &c : cases) {
    Bytes sig(64);
    EXPECT_EQ(raw_storage_request(c.command, c.types, rec, &c.p1, &sig).result, c.want) << c.what;
  }
  Bytes short_pub(63);
  EXPECT_EQ(raw_storage_request(18, 0x2065, rec, &short_pub).result, TEEC_ERROR_BAD_PARAMETERS);
  uint8_t sig[64] = {};
  const Bytes msg = pattern(10, 1);
  EXPECT_EQ(vorlu_tee_km_sm2_sign_with_id(uid("target"), view(msg), view(Bytes{}), sig), 0u);
}

// Refused arguments never reach a TEE.
TEST(HeldKeyIdentifiers, RefusedArgumentsDoNotContactTheTee) {
  const std::string saved = getenv("TEESIM_SOCKET") ? getenv("TEESIM_SOCKET") : "";
  setenv("TEESIM_SOCKET", "/nonexistent/teesim.sock", 1);
  const Bytes msg = pattern(10, 1), long_id(VORLU_TEE_SM2_ID_MAX_LEN + 1);
  uint8_t buf[64] = {};
  testing::internal::CaptureStderr();
  const VT_Result got[] = {
      vorlu_tee_km_sm2_sign_with_id(uid("k"), view(msg), view(long_id), buf),
      vorlu_tee_km_sm2_verify_with_id(uid("k"), view(msg), view(long_id), buf),
      vorlu_tee_km_sm2_sign_with_id(uid(""), view(msg), view(Bytes{}), buf),
      vorlu_tee_km_sm2_sign_with_id(uid("k"), VORLU_TEE_DATA{nullptr, 10}, view(Bytes{}), buf),
      vorlu_tee_km_sm2_verify_with_id(uid("k"), view(msg), VORLU_TEE_DATA{nullptr, 3}, buf),
      vorlu_tee_km_sm2_sign_with_id(uid("k"), view(msg), view(Bytes{}), nullptr),
      vorlu_tee_km_sm2_sign_digest(uid("k"), nullptr, buf),
      vorlu_tee_km_sm2_verify_digest(nullptr, buf, buf),
      vorlu_tee_km_sm2_pubkey(uid("k"), nullptr),
      vorlu_tee_km_sm2_pubkey(uid(""), buf),
  };
  const std::string err = testing::internal::GetCapturedStderr();
  setenv("TEESIM_SOCKET", saved.c_str(), 1);
  EXPECT_EQ(got[0], VT_ERR_BAD_LENGTH);
  EXPECT_EQ(got[1], VT_ERR_BAD_LENGTH);
  for (size_t i = 2; i < sizeof got / sizeof got[0]; ++i) EXPECT_EQ(got[i], VT_ERR_BAD_PARAM) << "case " << i;
  EXPECT_EQ(err, "");
}

}  // namespace
