/*
 * The SM2 commands, with OpenSSL 3 as the oracle for keys, signatures and
 * ciphertexts, and the failure table of the handlers.
 */
#include <gmock/gmock.h>

#include <cstring>

#include "crypto_engine_ta.h"
#include "handlers.h"
#include "openssl_sm2.h"
#include "teesim_ta_core.h"
#include "ta_harness.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr uint32_t marker_a = 0xA5A5A5A5u;
constexpr uint32_t marker_b = 0x5A5A5A5Au;

bytes concat(const bytes &a, const bytes &b)
{
  bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

class Sm2Commands : public TaTest {
protected:
  bytes priv = random_bytes(32);
  bytes pub = openssl_sm2_public_key(priv);

  /* Three memrefs and P3 primed with markers, as commands 2 to 5 take them. */
  static params4 three(bytes &p0, bytes &p1, bytes &p2)
  {
    params4 params = no_params();
    params.p[0] = memref(p0);
    params.p[1] = memref(p1);
    params.p[2] = memref(p2);
    params.p[3] = value(marker_a, marker_b);
    return params;
  }

  bytes gen_key()
  {
    bytes pair(96, 0);
    params4 params = no_params();
    params.p[0] = memref(pair);
    params.p[3] = value(marker_a, marker_b);
    EXPECT_EQ(invoke(CMD_SM2_GEN_KEY, 0x2006, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[0].memref.size, 96u);
    EXPECT_EQ(params.p[3].value.a, 0u);
    return pair;
  }

  bytes sign(const bytes &pair, bytes msg)
  {
    bytes key = pair, sig(64, 0);
    params4 params = three(key, msg, sig);
    EXPECT_EQ(invoke(CMD_SM2_SIGN, 0x2655, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[2].memref.size, 64u);
    EXPECT_EQ(params.p[3].value.a, 0u);
    return sig;
  }

  /* P3.a of a verification that returned TEE_SUCCESS. */
  uint32_t verify(bytes key, bytes msg, bytes sig)
  {
    params4 params = three(key, msg, sig);
    EXPECT_EQ(invoke(CMD_SM2_VERIFY, 0x2555, params), TEE_SUCCESS);
    return params.p[3].value.a;
  }

  TEE_Result encrypt(bytes msg, bytes &out, params4 &params)
  {
    bytes key = pub;
    params = three(key, msg, out);
    return invoke(CMD_SM2_ENCRYPT, 0x2655, params);
  }

  TEE_Result decrypt(bytes cipher, bytes &out, params4 &params)
  {
    bytes pair = concat(priv, pub);
    params = three(pair, cipher, out);
    return invoke(CMD_SM2_DECRYPT, 0x2655, params);
  }

  bytes encrypt_ok(const bytes &msg)
  {
    bytes out(msg.size() + 96, 0);
    params4 params;
    EXPECT_EQ(encrypt(msg, out, params), TEE_SUCCESS);
    EXPECT_EQ(params.p[3].value.b, msg.size() + 96);
    EXPECT_EQ(params.p[3].value.a, 0u);
    return out;
  }
};

TEST_F(Sm2Commands, GeneratedPairIsPrivateKeyThenItsPublicKey)
{
  const bytes a = gen_key(), b = gen_key();
  EXPECT_EQ(bytes(a.begin() + 32, a.end()), openssl_sm2_public_key(bytes(a.begin(), a.begin() + 32)));
  EXPECT_EQ(bytes(b.begin() + 32, b.end()), openssl_sm2_public_key(bytes(b.begin(), b.begin() + 32)));
  EXPECT_NE(a, b);
}

TEST_F(Sm2Commands, SignatureVerifiesWithOpenSslAndWithCommand3)
{
  const bytes msg = random_bytes(100);
  const bytes sig = sign(concat(priv, pub), msg);
  EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig));
  EXPECT_EQ(verify(pub, msg, sig), 0u);
  const bytes again = sign(concat(priv, pub), msg);
  EXPECT_NE(again, sig) << "each signature draws a new nonce";
  EXPECT_TRUE(openssl_sm2_verify(pub, msg, again));
}

TEST_F(Sm2Commands, ChangedMessageOrSignatureIsAnswerInvalid)
{
  const bytes msg = random_bytes(64);
  const bytes sig = sign(concat(priv, pub), msg);
  bytes other_msg = msg;
  other_msg[10] ^= 0x01;
  EXPECT_EQ(verify(pub, other_msg, sig), 1u);
  for (size_t at : { 0u, 31u, 32u, 63u }) {
    bytes other_sig = sig;
    other_sig[at] ^= 0x80;
    EXPECT_EQ(verify(pub, msg, other_sig), 1u) << "byte " << at;
  }
}

TEST_F(Sm2Commands, OpenSslSignatureVerifies)
{
  const bytes msg = random_bytes(33);
  EXPECT_EQ(verify(pub, msg, openssl_sm2_sign(priv, msg)), 0u);
}

TEST_F(Sm2Commands, PublicHalfTakesNoPartInSigning)
{
  const bytes msg = random_bytes(20);
  const bytes sig = sign(concat(priv, bytes(64, 0)), msg);
  EXPECT_TRUE(openssl_sm2_verify(pub, msg, sig));
  EXPECT_EQ(verify(pub, msg, sig), 0u);
}

TEST_F(Sm2Commands, CiphertextDecryptsWithOpenSslAndWithCommand5)
{
  const bytes msg = random_bytes(4000);
  bytes out(4096, 0);
  params4 params;
  ASSERT_EQ(encrypt(msg, out, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.b, 4096u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[2].memref.size, 4096u) << "P2.size keeps the capacity";
  EXPECT_EQ(openssl_sm2_decrypt(priv, out), msg);

  bytes plain(4000, 0);
  ASSERT_EQ(decrypt(out, plain, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.b, 4000u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(plain, msg);
  EXPECT_NE(encrypt_ok(msg), out) << "each encryption draws a new k";
}

TEST_F(Sm2Commands, OpenSslCiphertextDecrypts)
{
  const bytes msg = random_bytes(57);
  bytes plain(100, 0xEE);
  params4 params;
  ASSERT_EQ(decrypt(openssl_sm2_encrypt(pub, msg), plain, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.b, 57u);
  EXPECT_EQ(params.p[2].memref.size, 100u);
  EXPECT_EQ(bytes(plain.begin(), plain.begin() + 57), msg);
}

TEST_F(Sm2Commands, EncryptionCapacityIsPlaintextPlus96)
{
  const bytes msg = random_bytes(50);
  bytes exact(146, 0);
  params4 params;
  EXPECT_EQ(encrypt(msg, exact, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.b, 146u);

  bytes short_out(145, 0xEE);
  EXPECT_EQ(encrypt(msg, short_out, params), TEE_ERROR_SHORT_BUFFER);
  EXPECT_EQ(short_out, bytes(145, 0xEE));
  EXPECT_EQ(params.p[2].memref.size, 145u);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, marker_b);
}

TEST_F(Sm2Commands, ShortCiphertextHasItsDetailedStatusWhichDoesNotCarryOver)
{
  bytes out(16, 0xEE);
  params4 params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = decrypt(random_bytes(96), out, params); });
  EXPECT_EQ(res, VT_ERR_TA_STATUS);
  EXPECT_EQ(params.p[3].value.a, SM2_ERR_CIPHERTEXT_TOO_SHORT);
  EXPECT_EQ(params.p[3].value.b, marker_b);
  EXPECT_THAT(lines, ElementsAre("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 5"));

  /* The next command of the session starts from a status word of 0. */
  bytes blob(128, 0);
  params4 next = no_params();
  next.p[0] = memref(blob);
  next.p[3] = value(marker_a, 0);
  EXPECT_EQ(invoke(CMD_SM3_INIT, 0x2006, next), TEE_SUCCESS);
  EXPECT_EQ(next.p[3].value.a, 0u);
}

TEST_F(Sm2Commands, SmallestCiphertextCarriesOneByte)
{
  const bytes msg = { 0x5C };
  const bytes cipher = encrypt_ok(msg);
  ASSERT_EQ(cipher.size(), 97u);
  bytes plain(1, 0);
  params4 params;
  ASSERT_EQ(decrypt(cipher, plain, params), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.b, 1u);
  EXPECT_EQ(plain, msg);

  bytes none;
  EXPECT_EQ(decrypt(cipher, none, params), TEE_ERROR_SHORT_BUFFER) << "capacity c - 97";
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, marker_b);
}

TEST_F(Sm2Commands, PublicKeyAtInfinityIsRefused)
{
  pub = bytes(64, 0);
  bytes out(96 + 8, 0xEE);
  params4 params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = encrypt(random_bytes(8), out, params); });
  EXPECT_EQ(res, TEE_ERROR_GENERIC);
  EXPECT_THAT(lines, Contains("S at infinity..."));
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, marker_b);
  EXPECT_EQ(out, bytes(104, 0xEE));
}

TEST_F(Sm2Commands, AlteredC3IsAHashError)
{
  bytes cipher = encrypt_ok(random_bytes(40));
  cipher[64 + 5] ^= 0x01;
  bytes plain(40, 0xEE);
  params4 params;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = decrypt(cipher, plain, params); });
  EXPECT_EQ(res, TEE_ERROR_GENERIC);
  EXPECT_THAT(lines, Contains("hash error"));
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, marker_b);
  /* The unverified plaintext stays in TA memory: the client's buffer keeps
   * what it held. */
  EXPECT_EQ(plain, bytes(40, 0xEE));
}

/* Private keys the SM2 code cannot sign with (d = 0, n and n - 1, where
 * 1 + d has no inverse): the row of the failure table for a failed SM2
 * operation of command 2. */
TEST_F(Sm2Commands, UnusablePrivateKeyIsAGenericFailureWithStatusZero)
{
  const bytes zero(32, 0);
  const bytes n = { 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                    0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6, 0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23 };
  bytes n_minus_1 = n;
  n_minus_1[31] -= 1;
  for (const bytes &d : { zero, n, n_minus_1 }) {
    bytes pair = concat(d, pub), msg = random_bytes(20), sig(64, 0xEE);
    params4 params = three(pair, msg, sig);
    TEE_Result res = 0;
    const auto lines = trace_lines_of([&] { res = invoke(CMD_SM2_SIGN, 0x2655, params); });
    EXPECT_EQ(res, TEE_ERROR_GENERIC) << static_cast<int>(d[31]);
    EXPECT_EQ(params.p[3].value.a, 0u);
    EXPECT_EQ(params.p[3].value.b, marker_b);
    EXPECT_EQ(params.p[2].memref.size, 64u);
    EXPECT_EQ(sig, bytes(64, 0xEE));
    EXPECT_THAT(lines, Contains("D/TA: TA_InvokeCommandEntryPoint:<n> invoking command 2"));
  }
}

TEST_F(Sm2Commands, ExhaustedHeapIsOutOfMemory)
{
  teesim_heap_init(1024);
  const bytes msg = random_bytes(2000);
  bytes out(2096, 0xEE);
  params4 params;
  EXPECT_EQ(encrypt(msg, out, params), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, marker_b);
  EXPECT_EQ(out, bytes(2096, 0xEE));

  bytes plain(2000, 0xEE);
  EXPECT_EQ(decrypt(random_bytes(2096), plain, params), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, marker_b);
}

/* The message's TA copy fits the heap, the point multiplication's table
 * (1800 bytes) does not: the SM2 modules name that failure, and it is
 * TEE_ERROR_OUT_OF_MEMORY for both commands, not a generic failure (nor, for
 * encryption, a key stream to draw another nonce for). */
TEST_F(Sm2Commands, HeapWithoutRoomForTheMultiplicationIsOutOfMemory)
{
  const bytes msg = random_bytes(16);
  const bytes cipher = encrypt_ok(msg);
  teesim_heap_init(1024);
  bytes out(msg.size() + 96, 0xEE), plain(msg.size(), 0xEE);
  params4 params;
  EXPECT_EQ(encrypt(msg, out, params), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(out, bytes(msg.size() + 96, 0xEE));
  EXPECT_EQ(decrypt(cipher, plain, params), TEE_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(plain, bytes(msg.size(), 0xEE));
}

/* Lengths whose + 97 or + 1 would leave the signed 32-bit range the SM2
 * modules take: refused before any arithmetic, and before any byte of the
 * claimed buffer is read (the buffers here are far smaller than claimed). */
TEST_F(Sm2Commands, LengthsNearTwoToThe32AreRefused)
{
  bytes key = pub, pair = concat(priv, pub), small(16, 0), out(16, 0xEE), sig(64, 0);
  for (uint32_t len : { 0x7FFFFFFFu, 0xFFFFFF9Fu, 0xFFFFFFFFu }) {
    params4 params = three(key, small, out);
    params.p[1].memref.size = len;
    params.p[2].memref.size = 0xFFFFFFFFu;
    EXPECT_EQ(invoke(CMD_SM2_ENCRYPT, 0x2655, params), TEE_ERROR_BAD_PARAMETERS) << len;
    EXPECT_EQ(params.p[3].value.a, 0u);
    EXPECT_EQ(params.p[3].value.b, marker_b);

    params = three(pair, small, out);
    params.p[1].memref.size = len;
    params.p[2].memref.size = 0xFFFFFFFFu;
    EXPECT_EQ(invoke(CMD_SM2_DECRYPT, 0x2655, params), TEE_ERROR_BAD_PARAMETERS) << len;
    EXPECT_EQ(params.p[3].value.a, 0u);

    params = three(pair, small, sig);
    params.p[1].memref.size = len;
    EXPECT_EQ(invoke(CMD_SM2_SIGN, 0x2655, params), TEE_ERROR_BAD_PARAMETERS) << len;
    EXPECT_EQ(params.p[3].value.a, 0u);

    params = three(key, small, sig);
    params.p[1].memref.size = len;
    EXPECT_EQ(invoke(CMD_SM2_VERIFY, 0x2555, params), TEE_ERROR_BAD_PARAMETERS) << len;
    EXPECT_EQ(params.p[3].value.a, 0u);
  }
  EXPECT_EQ(out, bytes(16, 0xEE));
}

/* A size refusal: the command, the sizes of P0 and P2, and its line. */
struct sm2_refusal {
  uint32_t command;
  uint32_t p0_size;
  uint32_t p2_size;
  const char *line;
};

class Sm2Refusal : public TaTest, public testing::WithParamInterface<sm2_refusal> {};

TEST_P(Sm2Refusal, WritesItsLineAndNoParameter)
{
  const sm2_refusal &c = GetParam();
  bytes p0(128, 0x11), p1(32, 0x22), p2(128, 0x33);
  params4 params = no_params();
  params.p[0] = memref(p0.data(), c.p0_size);
  if (c.command != CMD_SM2_GEN_KEY) {
    params.p[1] = memref(p1);
    params.p[2] = memref(p2.data(), c.p2_size);
  }
  params.p[3] = value(marker_a, marker_b);
  const params4 sent = params;
  const uint32_t types = c.command == CMD_SM2_GEN_KEY ? 0x2006 : c.command == CMD_SM2_VERIFY ? 0x2555 : 0x2655;
  TEE_Result res = 0;
  const auto lines = trace_lines_of([&] { res = invoke(c.command, types, params); });
  EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], c.line);
  EXPECT_TRUE(same_params(params, sent));
  EXPECT_EQ(p0, bytes(128, 0x11));
  EXPECT_EQ(p2, bytes(128, 0x33));
}

INSTANTIATE_TEST_SUITE_P(
    EverySizeCheck, Sm2Refusal,
    testing::Values(sm2_refusal{ 1, 95, 0, "E/TA: do_crypto_sm2_gen_key:<n> sm2 keypair need size 96 got 95" },
                    sm2_refusal{ 1, 97, 0, "E/TA: do_crypto_sm2_gen_key:<n> sm2 keypair need size 96 got 97" },
                    sm2_refusal{ 2, 95, 64, "E/TA: do_crypto_sm2_sign:<n> sm2 keypair need size 96 got 95" },
                    sm2_refusal{ 2, 97, 63, "E/TA: do_crypto_sm2_sign:<n> sm2 keypair need size 96 got 97" },
                    sm2_refusal{ 2, 96, 63, "E/TA: do_crypto_sm2_sign:<n> sm2 signature need size 64 got 63" },
                    sm2_refusal{ 2, 96, 65, "E/TA: do_crypto_sm2_sign:<n> sm2 signature need size 64 got 65" },
                    sm2_refusal{ 3, 63, 64, "E/TA: do_crypto_sm2_verify:<n> sm2 pubkey need size 64 got 63" },
                    sm2_refusal{ 3, 96, 65, "E/TA: do_crypto_sm2_verify:<n> sm2 pubkey need size 64 got 96" },
                    sm2_refusal{ 3, 64, 65, "E/TA: do_crypto_sm2_verify:<n> sm2 signature need size 64 got 65" },
                    sm2_refusal{ 3, 64, 0, "E/TA: do_crypto_sm2_verify:<n> sm2 signature need size 64 got 0" },
                    sm2_refusal{ 4, 65, 200, "E/TA: do_crypto_sm2_encrypt:<n> sm2 pubkey need size 64 got 65" },
                    sm2_refusal{ 4, 0, 200, "E/TA: do_crypto_sm2_encrypt:<n> sm2 pubkey need size 64 got 0" },
                    sm2_refusal{ 5, 64, 200, "E/TA: do_crypto_sm2_decrypt:<n> sm2 keypair need size 96 got 64" }));

}  // namespace
