/*
 * What the handlers do with the values they draw, with the draws scripted:
 * a generated private key is the drawn value itself, random bytes are the
 * generator's output, and an SM2 encryption whose k gives an all-zero key
 * stream draws again, as GB/T 32918 requires.
 */
#include <gmock/gmock.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "crypto_engine_ta.h"
#include "handlers.h"
#include "openssl_sm2.h"
#include "scripted_random.h"
#include "ta_harness.h"

namespace {

class DrawnValues : public TaTest {
protected:
  void TearDown() override
  {
    EXPECT_EQ(clear_random_queue(), 0u) << "the handler drew less than scripted";
    TaTest::TearDown();
  }
};

/* The first byte of the SM2 key stream for k and public key pub: byte 0 of
 * SM3(x2 || y2 || 00 00 00 01) with (x2, y2) = [k]pub, computed by OpenSSL. */
uint8_t first_key_stream_byte(const bytes &pub, const bytes &k)
{
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  EC_POINT *p = EC_POINT_new(group), *q = EC_POINT_new(group);
  bytes point = { 0x04 };
  point.insert(point.end(), pub.begin(), pub.end());
  EXPECT_EQ(EC_POINT_oct2point(group, p, point.data(), point.size(), nullptr), 1);
  BIGNUM *kn = BN_bin2bn(k.data(), 32, nullptr);
  EXPECT_EQ(EC_POINT_mul(group, q, nullptr, p, kn, nullptr), 1);
  bytes shared(65);
  EXPECT_EQ(EC_POINT_point2oct(group, q, POINT_CONVERSION_UNCOMPRESSED, shared.data(), 65, nullptr), 65u);
  bytes input(shared.begin() + 1, shared.end());
  input.insert(input.end(), { 0, 0, 0, 1 });
  uint8_t h[32];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), h, &len, EVP_sm3(), nullptr), 1);
  BN_free(kn);
  EC_POINT_free(q);
  EC_POINT_free(p);
  EC_GROUP_free(group);
  return h[0];
}

/* A k for which a 1-byte message to pub has an all-zero key stream. */
bytes zero_stream_nonce(const bytes &pub)
{
  for (;;) {
    const bytes k = random_bytes(32);
    if (first_key_stream_byte(pub, k) == 0)
      return k;
  }
}

TEST_F(DrawnValues, GeneratedPrivateKeyIsTheDrawnValue)
{
  const bytes d = random_bytes(32);
  queue_random(d);
  bytes pair(96);
  params4 params = no_params();
  params.p[0] = memref(pair);
  ASSERT_EQ(do_crypto_sm2_gen_key(0x2006, params.p), TEE_SUCCESS);
  EXPECT_EQ(bytes(pair.begin(), pair.begin() + 32), d);
  EXPECT_EQ(bytes(pair.begin() + 32, pair.end()), openssl_sm2_public_key(d));
}

/* A drawn private key that cannot sign is not handed out: the command
 * fails with TEE_ERROR_GENERIC, P3.a = 0, and P0 keeps what the client sent. */
TEST_F(DrawnValues, UnusableDrawnPrivateKeyIsAGenericFailure)
{
  const bytes n = { 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                    0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6, 0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23 };
  bytes n_minus_1 = n;
  n_minus_1[31] -= 1;
  for (const bytes &d : { bytes(32, 0), n, n_minus_1 }) {
    queue_random(d);
    bytes pair(96, 0xEE);
    params4 params = no_params();
    params.p[0] = memref(pair);
    params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
    EXPECT_EQ(do_crypto_sm2_gen_key(0x2006, params.p), TEE_ERROR_GENERIC) << static_cast<int>(d[31]);
    EXPECT_EQ(params.p[3].value.a, 0u);
    EXPECT_EQ(params.p[3].value.b, 0x5A5A5A5Au);
    EXPECT_EQ(params.p[0].memref.size, 96u);
    EXPECT_EQ(pair, bytes(96, 0xEE));
  }
}

TEST_F(DrawnValues, RandomBytesAreTheGeneratorsOutput)
{
  const bytes drawn = random_bytes(100);
  queue_random(drawn);
  bytes out(100);
  params4 params = no_params();
  params.p[0] = value(100, 0);
  params.p[1] = memref(out);
  ASSERT_EQ(do_gen_random(0x2061, params.p), TEE_SUCCESS);
  EXPECT_EQ(out, drawn);
}

TEST_F(DrawnValues, AllZeroKeyStreamMakesEncryptionDrawAgain)
{
  const bytes priv = random_bytes(32), pub = openssl_sm2_public_key(priv);
  const bytes bad = zero_stream_nonce(pub);
  bytes good = random_bytes(32);
  while (first_key_stream_byte(pub, good) == 0)
    good = random_bytes(32);
  queue_random(bad);
  queue_random(good);
  bytes msg = { 0x3C }, out(97, 0), key = pub;
  params4 params = no_params();
  params.p[0] = memref(key);
  params.p[1] = memref(msg);
  params.p[2] = memref(out);
  ASSERT_EQ(do_crypto_sm2_encrypt(0x2655, params.p), TEE_SUCCESS);
  EXPECT_EQ(params.p[3].value.b, 97u);
  /* C1 is [k]G for the second nonce. */
  EXPECT_EQ(bytes(out.begin(), out.begin() + 64), openssl_sm2_public_key(good));
  EXPECT_EQ(openssl_sm2_decrypt(priv, out), msg);
}

TEST_F(DrawnValues, EncryptionGivesUpAfterFourNonces)
{
  const bytes priv = random_bytes(32), pub = openssl_sm2_public_key(priv);
  for (int i = 0; i < 4; ++i)
    queue_random(zero_stream_nonce(pub));
  bytes msg = { 0x3C }, out(97, 0xEE), key = pub;
  params4 params = no_params();
  params.p[0] = memref(key);
  params.p[1] = memref(msg);
  params.p[2] = memref(out);
  params.p[3] = value(0xA5A5A5A5u, 0x5A5A5A5Au);
  EXPECT_EQ(do_crypto_sm2_encrypt(0x2655, params.p), TEE_ERROR_GENERIC);
  EXPECT_EQ(params.p[3].value.a, 0u);
  EXPECT_EQ(params.p[3].value.b, 0x5A5A5A5Au);
  EXPECT_EQ(out, bytes(97, 0xEE));
}

/* Failures that do not depend on k end the encryption after one draw, with
 * their trace line written once. */
TEST_F(DrawnValues, FailuresThatDoNotDependOnKDrawOnce)
{
  const bytes unused = random_bytes(32);
  struct Case {
    const char *what;
    bytes pub, msg;
    const char *line;
  } cases[] = {
    { "public key at infinity", bytes(64, 0), { 0x3C }, "S at infinity..." },
    { "empty message", openssl_sm2_public_key(random_bytes(32)), {}, "invalid parameter, null" },
  };
  for (const Case &c : cases) {
    queue_random(random_bytes(32));
    queue_random(unused);
    bytes msg = c.msg, out(97, 0xEE), key = c.pub;
    params4 params = no_params();
    params.p[0] = memref(key);
    params.p[1] = memref(msg);
    params.p[2] = memref(out);
    TEE_Result res = 0;
    const auto lines = trace_lines_of([&] { res = do_crypto_sm2_encrypt(0x2655, params.p); });
    EXPECT_EQ(res, TEE_ERROR_GENERIC) << c.what;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.line)), 1) << c.what;
    EXPECT_EQ(clear_random_queue(), unused.size()) << c.what << ": a second k was drawn";
    EXPECT_EQ(out, bytes(97, 0xEE)) << c.what;
  }
}

}  // namespace
