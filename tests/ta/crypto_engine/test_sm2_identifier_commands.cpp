/*
 * The SM2 commands with a caller's distinguishing identifier and over a
 * caller's digest, with OpenSSL 3 as the oracle: its DigestSign and
 * DigestVerify under the same identifier, its signatures of a digest, and a
 * digest e formed from the curve constants of its SM2 group (OpenSSL takes
 * identifiers of at most 8190 bytes; the 8191-byte one is checked through e).
 */
#include <gmock/gmock.h>

#include <string>

#include "crypto_engine_ta.h"
#include "openssl_sm2.h"
#include "ta_harness.h"
#include "teesim_ta_core.h"

using testing::Contains;

namespace {

constexpr uint32_t marker_a = 0xA5A5A5A5u;
constexpr uint32_t marker_b = 0x5A5A5A5Au;
constexpr uint32_t sign_types = 0x2655;
constexpr uint32_t verify_types = 0x2555;

bytes concat(const bytes &a, const bytes &b)
{
  bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

bytes text(const std::string &s)
{
  return bytes(s.begin(), s.end());
}

const bytes gmt_default_id = text("1234567812345678");

class Sm2IdentifierCommands : public TaTest {
protected:
  bytes priv = random_bytes(32);
  bytes pub = openssl_sm2_public_key(priv);

  static params4 three(bytes &p0, bytes &p1, bytes &p2)
  {
    params4 params = no_params();
    params.p[0] = memref(p0);
    params.p[1] = memref(p1);
    params.p[2] = memref(p2);
    params.p[3] = value(marker_a, marker_b);
    return params;
  }

  /* Runs a signing command (41 or 43) with P0 and P1 and returns r || s. */
  bytes sign(uint32_t command, bytes p0, bytes p1)
  {
    bytes sig(64, 0);
    params4 params = three(p0, p1, sig);
    EXPECT_EQ(invoke(command, sign_types, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[2].memref.size, 64u);
    EXPECT_EQ(params.p[3].value.a, 0u);
    EXPECT_EQ(params.p[3].value.b, marker_b);
    return sig;
  }

  /* P3.a of a verification command (42 or 44) that returned TEE_SUCCESS. */
  uint32_t verify(uint32_t command, bytes p0, bytes p1, bytes sig)
  {
    params4 params = three(p0, p1, sig);
    EXPECT_EQ(invoke(command, verify_types, params), TEE_SUCCESS);
    return params.p[3].value.a;
  }

  bytes sign_with_id(const bytes &id, const bytes &msg)
  {
    return sign(CMD_SM2_SIGN_WITH_ID, concat(concat(priv, pub), id), msg);
  }
  uint32_t verify_with_id(const bytes &id, const bytes &msg, const bytes &sig)
  {
    return verify(CMD_SM2_VERIFY_WITH_ID, concat(pub, id), msg, sig);
  }
};

/* Identifiers from empty to the longest ENTL admits, zero bytes included. */
TEST_F(Sm2IdentifierCommands, SignatureUnderAnIdentifierVerifiesWithOpenSslUnderThatIdentifier)
{
  const struct {
    const char *name;
    bytes id;
  } cases[] = {
    { "empty", {} },
    { "GM/T default", gmt_default_id },
    { "one zero byte", { 0x00 } },
    { "zeros inside", { 0x41, 0x00, 0x42, 0x00 } },
    { "4096 bytes", random_bytes(4096) },
    { "8190 bytes, OpenSSL's longest", random_bytes(8190) },
  };
  for (const auto &c : cases) {
    const bytes msg = random_bytes(77);
    const bytes sig = sign_with_id(c.id, msg);
    EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig, c.id)) << c.name;
    EXPECT_EQ(verify_with_id(c.id, msg, sig), 0u) << c.name;
    const bytes theirs = openssl_sm2_sign(priv, msg, c.id);
    EXPECT_EQ(verify_with_id(c.id, msg, theirs), 0u) << c.name;
  }
}

TEST_F(Sm2IdentifierCommands, LongestIdentifierEntersZWithEntlOf65528Bits)
{
  const bytes id = random_bytes(SM2_ID_MAX_SIZE), msg = random_bytes(300);
  const bytes sig = sign_with_id(id, msg);
  const bytes e = openssl_sm2_digest(pub, id, msg);
  EXPECT_TRUE(openssl_sm2_verify_digest(pub, e, sig));
  EXPECT_EQ(verify_with_id(id, msg, sig), 0u);
  EXPECT_EQ(verify_with_id(bytes(id.begin(), id.end() - 1), msg, sig), 1u);
}

TEST_F(Sm2IdentifierCommands, EmptyIdentifierAgreesWithTheCommandsWithout)
{
  const bytes msg = random_bytes(64);
  bytes pair = concat(priv, pub), m = msg, sig(64, 0);
  params4 params = three(pair, m, sig);
  ASSERT_EQ(invoke(CMD_SM2_SIGN, sign_types, params), TEE_SUCCESS);
  EXPECT_EQ(verify_with_id({}, msg, sig), 0u);

  const bytes ours = sign_with_id({}, msg);
  bytes key = pub, m2 = msg, s2 = ours;
  params = three(key, m2, s2);
  ASSERT_EQ(invoke(CMD_SM2_VERIFY, verify_types, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.a, 0u);
}

TEST_F(Sm2IdentifierCommands, AnotherIdentifierMessageOrSignatureIsAnswerInvalid)
{
  const bytes msg = random_bytes(50);
  const bytes sig = sign_with_id(gmt_default_id, msg);
  EXPECT_EQ(verify_with_id({}, msg, sig), 1u);
  bytes other_id = gmt_default_id;
  other_id[15] ^= 0x01;
  EXPECT_EQ(verify_with_id(other_id, msg, sig), 1u);
  bytes other_msg = msg;
  other_msg[0] ^= 0x80;
  EXPECT_EQ(verify_with_id(gmt_default_id, other_msg, sig), 1u);
  bytes other_sig = sig;
  other_sig[40] ^= 0x04;
  EXPECT_EQ(verify_with_id(gmt_default_id, msg, other_sig), 1u);
  EXPECT_FALSE(openssl_sm2_verify(pub, msg, sig, {}));
}

/* The TA sets no bound of its own on the message: it is hashed a block at a
 * time, with no heap buffer of its size. */
TEST_F(Sm2IdentifierCommands, MessagesOfAnyLengthFromEmptyToBeyondTheHeap)
{
  for (size_t len : { size_t{ 0 }, size_t{ 1 }, size_t{ 63 }, size_t{ 64 }, size_t{ 65 }, size_t{ 100000 } }) {
    const bytes msg = random_bytes(len);
    const bytes sig = sign_with_id(gmt_default_id, msg);
    EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig, gmt_default_id)) << len;
    EXPECT_EQ(verify_with_id(gmt_default_id, msg, sig), 0u) << len;
  }
}

TEST_F(Sm2IdentifierCommands, PublicHalfTakesNoPartInSigning)
{
  const bytes msg = random_bytes(30);
  const bytes sig = sign(CMD_SM2_SIGN_WITH_ID, concat(concat(priv, bytes(64, 0)), gmt_default_id), msg);
  EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig, gmt_default_id));
}

TEST_F(Sm2IdentifierCommands, DigestSignatureVerifiesAsASignatureOfTheMessage)
{
  const bytes msg = random_bytes(200);
  const bytes e = openssl_sm2_digest(pub, gmt_default_id, msg);
  const bytes sig = sign(CMD_SM2_SIGN_DIGEST, concat(priv, pub), e);
  EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig, gmt_default_id));
  EXPECT_TRUE(openssl_sm2_verify_digest(pub, e, sig));
  EXPECT_EQ(verify(CMD_SM2_VERIFY_DIGEST, pub, e, sig), 0u);
  EXPECT_NE(sign(CMD_SM2_SIGN_DIGEST, concat(priv, pub), e), sig) << "each signature draws a new nonce";
}

TEST_F(Sm2IdentifierCommands, OpenSslSignatureOfADigestVerifies)
{
  /* Any 32 bytes are a digest, values above n included. */
  for (const bytes &e : { random_bytes(32), bytes(32, 0xFF), bytes(32, 0x00) }) {
    const bytes sig = openssl_sm2_sign_digest(priv, e);
    EXPECT_EQ(verify(CMD_SM2_VERIFY_DIGEST, pub, e, sig), 0u);
    bytes other = e;
    other[31] ^= 0x01;
    EXPECT_EQ(verify(CMD_SM2_VERIFY_DIGEST, pub, other, sig), 1u);
  }
}

TEST_F(Sm2IdentifierCommands, PublicKeyOffTheCurveVerifiesNothing)
{
  const bytes e = random_bytes(32);
  const bytes sig = openssl_sm2_sign_digest(priv, e);
  bytes off = pub;
  off[63] ^= 0x01;
  EXPECT_EQ(verify(CMD_SM2_VERIFY_DIGEST, off, e, sig), 1u);
  EXPECT_EQ(verify(CMD_SM2_VERIFY_WITH_ID, bytes(64, 0), random_bytes(5), sig), 1u);
}

TEST_F(Sm2IdentifierCommands, UnusablePrivateKeyIsAGenericFailureWithStatusZero)
{
  const bytes n = { 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                    0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6, 0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23 };
  bytes n_minus_1 = n;
  n_minus_1[31] -= 1;
  for (const bytes &d : { bytes(32, 0), n, n_minus_1 }) {
    for (uint32_t command : { CMD_SM2_SIGN_WITH_ID, CMD_SM2_SIGN_DIGEST }) {
      bytes p0 = concat(d, pub), p1 = random_bytes(32), sig(64, 0xEE);
      params4 params = three(p0, p1, sig);
      TEE_Result res = 0;
      const auto lines = trace_lines_of([&] { res = invoke(command, sign_types, params); });
      EXPECT_EQ(res, TEE_ERROR_GENERIC) << command;
      EXPECT_EQ(params.p[3].value.a, 0u);
      EXPECT_EQ(params.p[3].value.b, marker_b);
      EXPECT_EQ(sig, bytes(64, 0xEE));
      EXPECT_THAT(lines, Contains("ecdsa_sign error"));
    }
  }
}

/* A refusal of the types word or a size: the command, the sizes of the
 * three memory references, and the line. */
struct identifier_refusal {
  uint32_t command;
  uint32_t types;
  uint32_t p0_size;
  uint32_t p1_size;
  uint32_t p2_size;
  const char *line;
};

class Sm2IdentifierRefusal : public TaTest, public testing::WithParamInterface<identifier_refusal> {};

TEST_P(Sm2IdentifierRefusal, WritesItsLineAndNoParameter)
{
  const identifier_refusal &c = GetParam();
  bytes p0(96 + 8200, 0x11), p1(64, 0x22), p2(128, 0x33);
  params4 params = no_params();
  params.p[0] = memref(p0.data(), c.p0_size);
  params.p[1] = memref(p1.data(), c.p1_size);
  params.p[2] = memref(p2.data(), c.p2_size);
  params.p[3] = value(marker_a, marker_b);
  const params4 sent = params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = invoke(c.command, c.types, params); });
  EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], c.line);
  EXPECT_TRUE(same_params(params, sent));
  EXPECT_EQ(p2, bytes(128, 0x33));
}

INSTANTIATE_TEST_SUITE_P(
    EveryCheck, Sm2IdentifierRefusal,
    testing::Values(
        identifier_refusal{ 41, 0x2555, 96, 10, 64,
                            "E/TA: do_crypto_sm2_sign_with_id:<n> Expected: 0x2655, got: 0x2555" },
        identifier_refusal{ 41, 0x2655, 95, 10, 64,
                            "E/TA: do_crypto_sm2_sign_with_id:<n> sm2 keypair and identifier need size 96 to 8287 "
                            "got 95" },
        identifier_refusal{ 41, 0x2655, 96 + 8192, 10, 64,
                            "E/TA: do_crypto_sm2_sign_with_id:<n> sm2 keypair and identifier need size 96 to 8287 "
                            "got 8288" },
        identifier_refusal{ 41, 0x2655, 96, 10, 63,
                            "E/TA: do_crypto_sm2_sign_with_id:<n> sm2 signature need size 64 got 63" },
        identifier_refusal{ 42, 0x2655, 64, 10, 64,
                            "E/TA: do_crypto_sm2_verify_with_id:<n> Expected: 0x2555, got: 0x2655" },
        identifier_refusal{ 42, 0x2555, 63, 10, 64,
                            "E/TA: do_crypto_sm2_verify_with_id:<n> sm2 pubkey and identifier need size 64 to 8255 "
                            "got 63" },
        identifier_refusal{ 42, 0x2555, 64 + 8192, 10, 64,
                            "E/TA: do_crypto_sm2_verify_with_id:<n> sm2 pubkey and identifier need size 64 to 8255 "
                            "got 8256" },
        identifier_refusal{ 42, 0x2555, 64, 10, 65,
                            "E/TA: do_crypto_sm2_verify_with_id:<n> sm2 signature need size 64 got 65" },
        identifier_refusal{ 43, 0x2555, 96, 32, 64,
                            "E/TA: do_crypto_sm2_sign_digest:<n> Expected: 0x2655, got: 0x2555" },
        identifier_refusal{ 43, 0x2655, 97, 32, 64,
                            "E/TA: do_crypto_sm2_sign_digest:<n> sm2 keypair need size 96 got 97" },
        identifier_refusal{ 43, 0x2655, 96, 31, 64,
                            "E/TA: do_crypto_sm2_sign_digest:<n> sm2 digest need size 32 got 31" },
        identifier_refusal{ 43, 0x2655, 96, 33, 64,
                            "E/TA: do_crypto_sm2_sign_digest:<n> sm2 digest need size 32 got 33" },
        identifier_refusal{ 43, 0x2655, 96, 32, 65,
                            "E/TA: do_crypto_sm2_sign_digest:<n> sm2 signature need size 64 got 65" },
        identifier_refusal{ 44, 0x2655, 64, 32, 64,
                            "E/TA: do_crypto_sm2_verify_digest:<n> Expected: 0x2555, got: 0x2655" },
        identifier_refusal{ 44, 0x2555, 96, 32, 64,
                            "E/TA: do_crypto_sm2_verify_digest:<n> sm2 pubkey need size 64 got 96" },
        identifier_refusal{ 44, 0x2555, 64, 0, 64,
                            "E/TA: do_crypto_sm2_verify_digest:<n> sm2 digest need size 32 got 0" },
        identifier_refusal{ 44, 0x2555, 64, 32, 0,
                            "E/TA: do_crypto_sm2_verify_digest:<n> sm2 signature need size 64 got 0" }));

}  // namespace
