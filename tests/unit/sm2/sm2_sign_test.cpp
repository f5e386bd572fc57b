// SM2 key pairs, digests and signatures against OpenSSL 3 (EVP SM2 with the
// empty identifier, EVP SM3, EC arithmetic on NID_sm2).
#include "ec_oracle.h"
#include "evp_oracle.h"
#include "order_two_forgery.h"
#include "sm2_sign.h"
#include "teesim_ta_core.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <openssl/err.h>

using namespace oracle;

namespace {

constexpr const char *kSignError = "ecdsa_sign error\n";

Bytes be_of(const Bn &b)
{
  return be32(b.get());
}

Bn n_plus(long d)
{
  Bn r = Bn(BN_dup(sm2().n.get()));
  if (d >= 0)
    BN_add_word(r.get(), (BN_ULONG)d);
  else
    BN_sub_word(r.get(), (BN_ULONG)-d);
  return r;
}

// The Z input of the standard, assembled from OpenSSL's curve constants.
Bytes z_input(const Bytes &id, const Bytes &pub)
{
  const Sm2Constants &c = sm2();
  size_t bits = id.size() * 8;
  Bytes in = { (uint8_t)(bits >> 8), (uint8_t)bits };
  in.insert(in.end(), id.begin(), id.end());
  for (const BIGNUM *v : { c.a.get(), c.b.get(), c.gx.get(), c.gy.get() }) {
    Bytes b = be32(v);
    in.insert(in.end(), b.begin(), b.end());
  }
  in.insert(in.end(), pub.begin(), pub.end());
  return in;
}

class Sm2Sign : public ::testing::Test {
protected:
  Ec ec;
  Random rnd{ 4242 };

  Bytes our_pub(const Bytes &priv)
  {
    Bytes pub(64);
    EXPECT_EQ(sm2_keypair_from_random(pub.data(), priv.data()), 1);
    return pub;
  }
  int sign(Bytes *sig, const Bytes &msg, const Bytes &priv, const Bytes &k)
  {
    sig->resize(64);
    return sm2_sign_message(sig->data(), msg.data(), (int32_t)msg.size(), "", 1, priv.data(), k.data());
  }
  int verify(const Bytes &sig, const Bytes &msg, const Bytes &pub)
  {
    return sm2_verify_message(sig.data(), msg.data(), (int32_t)msg.size(), "", 1, pub.data());
  }
  Bytes random_bytes(size_t n) { return rnd.digits(n); }
};

TEST_F(Sm2Sign, ZIsSm3OfTheStandardsInput)
{
  Bytes pub = openssl_keypair().pub;
  Bytes z(32);
  ASSERT_EQ(sm2_compute_z(nullptr, 0, pub.data(), pub.data() + 32, z.data()), 1);
  Bytes in = z_input({}, pub);
  ASSERT_EQ(in.size(), 194u);
  EXPECT_EQ(z, sm3(in));

  // 16 bytes of identity: ENTL 00 80.
  Bytes id(16, 'A');
  ASSERT_EQ(sm2_compute_z(id.data(), 16, pub.data(), pub.data() + 32, z.data()), 1);
  in = z_input(id, pub);
  EXPECT_EQ(in[0], 0x00);
  EXPECT_EQ(in[1], 0x80);
  EXPECT_EQ(z, sm3(in));
}

TEST_F(Sm2Sign, ComputeZIdentityLengthLimits)
{
  Bytes pub = openssl_keypair().pub;
  Bytes id(33, 'x');
  struct Case {
    int32_t len;
    int result;
  } cases[] = { { 33, 0 }, { -1, 0 }, { 32, 1 } };
  for (const Case &c : cases) {
    Bytes z(32, 0x5a);
    EXPECT_EQ(sm2_compute_z(id.data(), c.len, pub.data(), pub.data() + 32, z.data()), c.result);
    if (c.result == 1) {
      Bytes in = z_input(Bytes(id.begin(), id.begin() + c.len), pub);
      EXPECT_EQ(in[0], 0x01);
      EXPECT_EQ(in[1], 0x00);
      EXPECT_EQ(z, sm3(in));
    } else {
      EXPECT_EQ(z, Bytes(32, 0x5a)) << "z written for length " << c.len;
    }
  }
}

// Z hashed in pieces: any identifier of 0 to 8191 bytes, fed in uneven
// pieces, gives SM3 of the standard's input; 8192 bytes (ENTL would need 17
// bits) are refused before the record is touched.
TEST_F(Sm2Sign, IdentityDigestInPiecesIsSm3OfTheStandardsInput)
{
  Bytes pub = openssl_keypair().pub;
  for (size_t len :
       { size_t{ 0 }, size_t{ 1 }, size_t{ 16 }, size_t{ 33 }, size_t{ 1000 }, size_t{ SM2_LONG_ID_MAX_LEN } }) {
    const Bytes id = random_bytes(len);
    sm3_hash_state h;
    ASSERT_EQ(sm2_identity_digest_begin(&h, (uint32_t)len), 1) << len;
    for (size_t at = 0; at < len; at += 7)
      sm3_hash_absorb(&h, id.data() + at, (int32_t)std::min<size_t>(7, len - at));
    Bytes z(32);
    sm2_identity_digest_end(&h, pub.data(), z.data());
    EXPECT_EQ(z, sm3(z_input(id, pub))) << len;
  }
  sm3_hash_state h;
  memset(&h, 0x5a, sizeof h);
  EXPECT_EQ(sm2_identity_digest_begin(&h, SM2_LONG_ID_MAX_LEN + 1), 0);
  EXPECT_EQ(h.count_low, 0x5a5a5a5au);
}

// A digest signed with sm2_sign_digest verifies in OpenSSL as the signature
// of the message e was formed from; the keys sm2_sign_message refuses are
// refused here too, with the same line.
TEST_F(Sm2Sign, DigestSignatureVerifiesInOpenSslAndRefusesUnusableKeys)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(40);
  Bytes in = z_input({}, kp.pub);
  Bytes e_in = sm3(in);
  e_in.insert(e_in.end(), msg.begin(), msg.end());
  const Bytes e = sm3(e_in);
  Bytes sig(64);
  ASSERT_EQ(sm2_sign_digest(sig.data(), kp.priv.data(), random_bytes(32).data(), e.data()), 1);
  EXPECT_TRUE(openssl_verify(kp.pub, msg, sig));
  EXPECT_EQ(sm2_verify_core(kp.pub.data(), e.data(), sig.data()), 1);

  for (const Bytes &d : { Bytes(32, 0), be_of(n_plus(0)), be_of(n_plus(-1)) }) {
    Bytes untouched(64, 0x5a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sm2_sign_digest(untouched.data(), d.data(), random_bytes(32).data(), e.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSignError);
    EXPECT_EQ(untouched, Bytes(64, 0x5a));
  }
}

TEST_F(Sm2Sign, ComputeEHashesZThenTheMessage)
{
  Bytes pub = openssl_keypair().pub;
  Bytes z = sm3(z_input({}, pub));
  Bytes e(32);
  // Empty message: e = SM3(Z) alone.
  ASSERT_EQ(sm2_compute_e("", 1, pub.data(), pub.data() + 32, nullptr, 0, e.data()), 1);
  EXPECT_EQ(e, sm3(z));

  // The identity is measured up to its terminator, whatever the size says.
  const char *id = "ALICE123@YAHOO.COM";
  Bytes msg = { 'm', 'e', 's', 's', 'a', 'g', 'e' };
  ASSERT_EQ(sm2_compute_e(id, 1, pub.data(), pub.data() + 32, msg.data(), 7, e.data()), 1);
  Bytes in = sm3(z_input(Bytes(id, id + 18), pub));
  in.insert(in.end(), msg.begin(), msg.end());
  EXPECT_EQ(e, sm3(in));
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST_F(Sm2Sign, ComputeERefusesWhatItCannotHash)
{
  Bytes pub = openssl_keypair().pub;
  Bytes e(32, 0x5a);
  char long_id[40];
  std::memset(long_id, 'i', sizeof long_id);  // not terminated within 33 bytes
  Bytes msg(8, 1);
  EXPECT_EQ(sm2_compute_e(long_id, 40, pub.data(), pub.data() + 32, msg.data(), 8, e.data()), 0);
  EXPECT_EQ(sm2_compute_e(nullptr, 0, pub.data(), pub.data() + 32, msg.data(), 8, e.data()), 0);
  EXPECT_EQ(sm2_compute_e("", 1, pub.data(), pub.data() + 32, msg.data(), -1, e.data()), 0);
  EXPECT_EQ(sm2_compute_e("", 1, pub.data(), pub.data() + 32, msg.data(), INT32_MAX - 31, e.data()), 0);
  EXPECT_EQ(sm2_compute_e("", 1, pub.data(), pub.data() + 32, nullptr, 8, e.data()), 0);
  EXPECT_EQ(e, Bytes(32, 0x5a));
}

TEST_F(Sm2Sign, KeyPairIsOpenSslsDTimesG)
{
  Bn all_ones = bn_new();
  BN_set_bit(all_ones.get(), 256);
  BN_sub_word(all_ones.get(), 1);
  std::vector<Bn> ds;
  ds.push_back(bn_word(1));
  ds.push_back(bn_word(2));
  ds.push_back(n_plus(-2));
  ds.push_back(n_plus(1));            // = 1 mod n
  ds.push_back(std::move(all_ones));  // (2^256 - 1) mod n
  for (int i = 0; i < 6; i++)
    ds.push_back(bn_le(random_bytes(32)));
  for (const Bn &d : ds) {
    Bytes pub = our_pub(be_of(d));
    Bn dn = bn_new();
    BN_nnmod(dn.get(), d.get(), sm2().n.get(), ec.ctx());
    EXPECT_EQ(pub, ec.mul(dn.get())) << BN_bn2hex(d.get());
  }
}

TEST_F(Sm2Sign, KeyPairRefusesKeysThatCannotSign)
{
  for (const Bn &d : { bn_word(0), n_plus(0), n_plus(-1) }) {
    Bytes pub(64, 0x5a);
    EXPECT_EQ(sm2_keypair_from_random(pub.data(), be_of(d).data()), 0) << BN_bn2hex(d.get());
  }
}

TEST_F(Sm2Sign, OurSignaturesVerifyInOpenSslAndHere)
{
  for (size_t len : { 0u, 1u, 64u, 4096u }) {
    for (int i = 0; i < 3; i++) {
      Bytes priv = random_bytes(32), msg = random_bytes(len), sig;
      Bytes pub = our_pub(priv);
      ASSERT_EQ(sign(&sig, msg, priv, random_bytes(32)), 1);
      EXPECT_TRUE(openssl_verify(pub, msg, sig)) << "length " << len;
      EXPECT_EQ(verify(sig, msg, pub), 1);
      if (len > 0) {
        Bytes changed = msg;
        changed[len / 2] ^= 0x01;
        EXPECT_EQ(verify(sig, changed, pub), 0);
      }
    }
  }
  EXPECT_EQ(teesim_heap_live_blocks(), 0u);
}

TEST_F(Sm2Sign, OpenSslSignaturesVerifyHere)
{
  for (size_t len : { 0u, 1u, 64u, 4096u }) {
    KeyPair kp = openssl_keypair();
    Bytes msg = random_bytes(len);
    Bytes sig = openssl_sign(kp, msg);
    EXPECT_EQ(verify(sig, msg, kp.pub), 1) << "length " << len;

    for (int bit : { 7, 255, 256 + 9 }) {  // one bit of r, of s
      Bytes changed = sig;
      changed[bit / 8] ^= (uint8_t)(1 << (bit % 8));
      EXPECT_EQ(verify(changed, msg, kp.pub), 0) << bit;
    }
    EXPECT_EQ(verify(sig, msg, openssl_keypair().pub), 0);
  }
}

TEST_F(Sm2Sign, TheNonceDecidesTheSignature)
{
  Bytes priv = random_bytes(32), msg = random_bytes(20), k1 = random_bytes(32), k2 = random_bytes(32);
  Bytes pub = our_pub(priv);
  Bytes a, b, c;
  ASSERT_EQ(sign(&a, msg, priv, k1), 1);
  ASSERT_EQ(sign(&b, msg, priv, k1), 1);
  ASSERT_EQ(sign(&c, msg, priv, k2), 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(openssl_verify(pub, msg, a));
  EXPECT_TRUE(openssl_verify(pub, msg, c));
}

TEST_F(Sm2Sign, VerifyRefusesOutOfRangeRAndS)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(32);
  Bytes sig = openssl_sign(kp, msg);
  Bn r(BN_bin2bn(sig.data(), 32, nullptr));
  Bn n_minus_r = bn_new();
  BN_sub(n_minus_r.get(), sm2().n.get(), r.get());
  Bytes zero(32, 0), n = be_of(n_plus(0));
  struct Case {
    const char *name;
    Bytes r, s;
  } cases[] = {
    { "r = 0", zero, Bytes(sig.begin() + 32, sig.end()) },
    { "s = 0", Bytes(sig.begin(), sig.begin() + 32), zero },
    { "r = n", n, Bytes(sig.begin() + 32, sig.end()) },
    { "s = n", Bytes(sig.begin(), sig.begin() + 32), n },
    { "r + s = n", Bytes(sig.begin(), sig.begin() + 32), be_of(n_minus_r) },
  };
  for (const Case &c : cases) {
    Bytes bad = c.r;
    bad.insert(bad.end(), c.s.begin(), c.s.end());
    EXPECT_EQ(verify(bad, msg, kp.pub), 0) << c.name;
  }
}

TEST_F(Sm2Sign, PrivateKeyAboveNStillSigns)
{
  Bytes priv(32, 0xff);  // 2^256 - 1
  Bytes pub = our_pub(priv);
  Bn d = bn_le(Digits(32, 0xff)), dn = bn_new();
  BN_nnmod(dn.get(), d.get(), sm2().n.get(), ec.ctx());
  EXPECT_EQ(pub, ec.mul(dn.get()));
  Bytes msg = random_bytes(100), sig;
  ASSERT_EQ(sign(&sig, msg, priv, random_bytes(32)), 1);
  EXPECT_TRUE(openssl_verify(pub, msg, sig));
  // OpenSSL holding d mod n produces signatures that verify here too.
  KeyPair kp{ be_of(dn), pub };
  EXPECT_EQ(verify(openssl_sign(kp, msg), msg, pub), 1);
}

TEST_F(Sm2Sign, RefusedKeysAndNoncesLogTheSignError)
{
  Bytes good = random_bytes(32), msg = random_bytes(10);
  struct Case {
    const char *name;
    Bytes priv, k;
  } cases[] = {
    { "d = 0", Bytes(32, 0), good }, { "d = n", be_of(n_plus(0)), good }, { "d = n - 1", be_of(n_plus(-1)), good },
    { "k = 0", good, Bytes(32, 0) }, { "k = n", good, be_of(n_plus(0)) },
  };
  for (const Case &c : cases) {
    Bytes sig(64, 0x5a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sm2_sign_message(sig.data(), msg.data(), 10, "", 1, c.priv.data(), c.k.data()), 0) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSignError) << c.name;
    EXPECT_EQ(sig, Bytes(64, 0x5a)) << c.name;
  }
}

TEST_F(Sm2Sign, NonceNMinusOneSigns)
{
  // (n - 1) G = -G: a valid nonce like any other in [1, n - 1].
  Bytes priv = random_bytes(32), msg = random_bytes(10), sig;
  ASSERT_EQ(sign(&sig, msg, priv, be_of(n_plus(-1))), 1);
  EXPECT_TRUE(openssl_verify(our_pub(priv), msg, sig));
}

TEST_F(Sm2Sign, SignCoreRefusesRZeroAndRPlusKEqualN)
{
  // x1 of k G from OpenSSL; e chosen so that r = (e + x1) mod n hits the case.
  Bn k = bn_word(12345);
  Bytes kg = ec.mul(k.get());
  Bn x1(BN_bin2bn(kg.data(), 32, nullptr));
  Bn x1n = bn_new();
  BN_nnmod(x1n.get(), x1.get(), sm2().n.get(), ec.ctx());
  Bn e_r0 = bn_new(), e_rk = bn_new();
  BN_mod_sub(e_r0.get(), sm2().n.get(), x1n.get(), sm2().n.get(), ec.ctx());
  BN_mod_sub(e_rk.get(), e_r0.get(), k.get(), sm2().n.get(), ec.ctx());
  Bytes d = be_of(bn_word(99)), kb = be_of(k);
  for (const Bn *e : { &e_r0, &e_rk }) {
    Bytes sig(64, 0x5a);
    EXPECT_EQ(sm2_sign_core(sig.data(), d.data(), kb.data(), be_of(*e).data()), 0);
    EXPECT_EQ(sig, Bytes(64, 0x5a));
  }
  // A neighbouring digest signs.
  BN_add_word(e_r0.get(), 1);
  Bytes sig(64);
  EXPECT_EQ(sm2_sign_core(sig.data(), d.data(), kb.data(), be_of(e_r0).data()), 1);
}

TEST_F(Sm2Sign, PublicKeysPlusAndMinusGVerify)
{
  // d = 1 signs under G; its signatures verify here as in OpenSSL.
  Bytes msg = random_bytes(16), sig;
  Bytes one(32, 0);
  one[31] = 1;
  ASSERT_EQ(sign(&sig, msg, one, random_bytes(32)), 1);
  Bytes g = ec.mul(bn_word(1).get());
  ASSERT_EQ(our_pub(one), g);
  EXPECT_TRUE(openssl_verify(g, msg, sig));
  EXPECT_EQ(verify(sig, msg, g), 1);
  Bytes minus_g = ec.mul(n_plus(-1).get());
  EXPECT_EQ(verify(sig, msg, minus_g), 0);
  // No key signs under -G (1 + d = 0), but (r, s) with e = r - x1 of
  // s G - (r + s) G = -r G satisfies its verification equation.
  Bn r = bn_word(777), s = bn_word(4242), e = bn_new();
  Bn neg_r = bn_new();
  BN_sub(neg_r.get(), sm2().n.get(), r.get());
  Bytes x1 = ec.mul(neg_r.get());
  Bn x1b(BN_bin2bn(x1.data(), 32, nullptr));
  BN_mod_sub(e.get(), r.get(), x1b.get(), sm2().n.get(), ec.ctx());
  Bytes rs = be_of(r), sb = be_of(s);
  rs.insert(rs.end(), sb.begin(), sb.end());
  EXPECT_EQ(sm2_verify_core(minus_g.data(), be_of(e).data(), rs.data()), 1);
  BN_add_word(e.get(), 1);
  EXPECT_EQ(sm2_verify_core(minus_g.data(), be_of(e).data(), rs.data()), 0);
}

TEST_F(Sm2Sign, VerificationTakesAnX1AtOrAboveN)
{
  // R with n <= x1 < p (x1 reduced mod n is x1 - n). With t = r + s and
  // P = t^-1 (R - s G), s G + t P = R, and e = r - x1 mod n verifies.
  const Sm2Constants &c = sm2();
  EcPoint big_x(EC_POINT_new(ec.group()));
  Bn x1(BN_dup(c.n.get()));
  while (!EC_POINT_set_compressed_coordinates(ec.group(), big_x.get(), x1.get(), 0, ec.ctx()))
    BN_add_word(x1.get(), 1);
  ERR_clear_error();
  Bytes rb = ec.to_bytes(big_x.get());
  Bn r = bn_word(777), s = bn_word(4242), t = bn_new(), t_inv = bn_new(), g_coef = bn_new(), e = bn_new();
  BN_add(t.get(), r.get(), s.get());
  BN_mod_inverse(t_inv.get(), t.get(), c.n.get(), ec.ctx());
  BN_mod_mul(g_coef.get(), s.get(), t_inv.get(), c.n.get(), ec.ctx());
  BN_mod_sub(g_coef.get(), c.n.get(), g_coef.get(), c.n.get(), ec.ctx());
  Bytes pub = ec.mul2(g_coef.get(), t_inv.get(), rb);
  ASSERT_EQ(ec.mul2(s.get(), t.get(), pub), rb);
  BN_mod_sub(e.get(), r.get(), x1.get(), c.n.get(), ec.ctx());
  Bytes rs = be_of(r), sb = be_of(s);
  rs.insert(rs.end(), sb.begin(), sb.end());
  EXPECT_EQ(sm2_verify_core(pub.data(), be_of(e).data(), rs.data()), 1);
  BN_add_word(e.get(), 1);
  EXPECT_EQ(sm2_verify_core(pub.data(), be_of(e).data(), rs.data()), 0);
}

TEST_F(Sm2Sign, DigestBufferFailureFailsTheOperation)
{
  Bytes priv = random_bytes(32), msg = random_bytes(4096), sig(64, 0x5a);
  Bytes pub = our_pub(priv);
  Bytes good;
  ASSERT_EQ(sign(&good, msg, priv, random_bytes(32)), 1);
  teesim_heap_init(1024);  // too small for msg + 32 bytes
  testing::internal::CaptureStderr();
  EXPECT_EQ(sign(&sig, msg, priv, random_bytes(32)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kSignError);
  EXPECT_EQ(verify(good, msg, pub), 0);
  teesim_heap_init(TEESIM_DEFAULT_DATA_SIZE);
  EXPECT_EQ(verify(good, msg, pub), 1);
}

TEST_F(Sm2Sign, NegativeMessageLengthIsRefused)
{
  Bytes priv = random_bytes(32), msg = random_bytes(4), sig(64, 0x5a);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sm2_sign_message(sig.data(), msg.data(), -4, "", 1, priv.data(), priv.data()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kSignError);
  EXPECT_EQ(sm2_verify_message(sig.data(), msg.data(), -4, "", 1, our_pub(priv).data()), 0);
}

TEST_F(Sm2Sign, KeysOfOrderTwoUnderTheDoublingFormulaForgeNothing)
{
  // (X, 0) for X = 0 (64 zero bytes, the point at infinity), X = 1 and
  // random X below p: the forged signature would verify for any message if
  // the key were multiplied without the curve's test. OpenSSL refuses to
  // load such a key.
  for (int i = 0; i < 5; i++) {
    Bytes pub(64, 0);
    if (i < 2) {
      pub[31] = (uint8_t)i;
    } else {
      Bytes x = random_bytes(32);
      x[0] &= 0x7f;
      std::copy(x.begin(), x.end(), pub.begin());
    }
    Bytes msg = random_bytes(1 + i * 40);
    Bytes sig = forge_for_order_two_key(pub, msg);
    EXPECT_EQ(verify(sig, msg, pub), 0) << i;
    Bytes e = e_for_empty_id(pub, msg);
    EXPECT_EQ(sm2_verify_core(pub.data(), e.data(), sig.data()), 0) << i;
    EXPECT_THROW(sm2_pkey(pub), std::runtime_error) << i;
  }
}

TEST_F(Sm2Sign, PublicKeyWithACoordinateOfPOrMoreVerifiesNothing)
{
  // (0, y) is a point of the curve; written with x = p it reads as the same
  // point modulo p, but OpenSSL refuses that encoding and so does
  // verification. (r, s) and e = r - x1 for R = s G + t (0, y) verify under
  // (0, y) only.
  const Sm2Constants &c = sm2();
  Bytes on_curve = ec.x_zero_points()[0];
  Bytes x_is_p = on_curve;
  Bytes p_bytes = be32(c.p.get());
  std::copy(p_bytes.begin(), p_bytes.end(), x_is_p.begin());
  Bn r = bn_word(777), s = bn_word(4242), t = bn_new(), e = bn_new();
  BN_add(t.get(), r.get(), s.get());
  Bytes big_r = ec.mul2(s.get(), t.get(), on_curve);
  Bn x1(BN_bin2bn(big_r.data(), 32, nullptr));
  BN_mod_sub(e.get(), r.get(), x1.get(), c.n.get(), ec.ctx());
  Bytes rs = be_of(r), sb = be_of(s);
  rs.insert(rs.end(), sb.begin(), sb.end());
  EXPECT_EQ(sm2_verify_core(on_curve.data(), be_of(e).data(), rs.data()), 1);
  EXPECT_EQ(sm2_verify_core(x_is_p.data(), be_of(e).data(), rs.data()), 0);
  EXPECT_THROW(sm2_pkey(x_is_p), std::runtime_error);
}

}  // namespace
