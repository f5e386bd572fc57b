// SM2 encryption, decryption and KDF against OpenSSL 3 (EVP SM2 ciphertexts
// in their DER form, EVP SM3 for an independent KDF).
#include "ec_oracle.h"
#include "evp_oracle.h"
#include "sm2_encrypt.h"
#include "sm2_sign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace oracle;

namespace {

std::string captured_lines(const std::function<void()> &f)
{
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// SM3(z || ct), ct a 32-bit big-endian counter.
Bytes kdf_block(const Bytes &z, uint32_t ct)
{
  Bytes in = z;
  for (int shift = 24; shift >= 0; shift -= 8)
    in.push_back((uint8_t)(ct >> shift));
  return sm3(in);
}

// The first len bytes of SM3(z || 1) || SM3(z || 2) || ...
Bytes kdf_oracle(const Bytes &z, size_t len)
{
  Bytes out;
  for (uint32_t ct = 1; out.size() < len; ct++) {
    Bytes block = kdf_block(z, ct);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(len);
  return out;
}

Bytes be_n(long d)
{
  Bn r = Bn(BN_dup(sm2().n.get()));
  if (d >= 0)
    BN_add_word(r.get(), (BN_ULONG)d);
  else
    BN_sub_word(r.get(), (BN_ULONG)-d);
  return be32(r.get());
}

class Sm2Encrypt : public ::testing::Test {
protected:
  Random rnd{ 97 };
  Bytes random_bytes(size_t n) { return rnd.digits(n); }

  // 0x04 || C1 || C3 || C2, or empty on failure.
  Bytes encrypt(const Bytes &pub, const Bytes &msg, const Bytes &k)
  {
    Bytes out(msg.size() + 97);
    uint32_t len = (uint32_t)out.size();
    if (!sm2_encrypt_core(out.data(), &len, pub.data(), k.data(), msg.data(), (int32_t)msg.size()))
      return {};
    EXPECT_EQ(len, msg.size() + 97);
    return out;
  }
  // Encryption with a drawn k. For short messages a k whose key stream is all
  // zero (1 in 256 for one byte) is refused by design, so a few are tried.
  Bytes encrypt_with_drawn_k(const Bytes &pub, const Bytes &msg)
  {
    for (int attempt = 0; attempt < 8; attempt++) {
      Bytes c = encrypt(pub, msg, random_bytes(32));
      if (!c.empty())
        return c;
    }
    return {};
  }
  bool decrypt(const Bytes &c, const Bytes &priv, Bytes *msg)
  {
    msg->assign(c.size() - 97, 0);
    uint32_t len = (uint32_t)msg->size();
    if (!sm2_decrypt_core(msg->data(), &len, c.data(), (int32_t)c.size(), priv.data()))
      return false;
    EXPECT_EQ(len, c.size() - 97);
    return true;
  }
};

TEST_F(Sm2Encrypt, KdfMatchesAnIndependentKdf)
{
  Bytes z = random_bytes(64);
  struct Case {
    int32_t len;
    uint32_t blocks;
  } cases[] = { { 1, 1 }, { 32, 1 }, { 33, 2 }, { 64, 2 }, { 65, 3 } };
  for (const Case &c : cases) {
    Bytes out(c.len + 8, 0x5a);
    ASSERT_EQ(sm2_kdf(z.data(), 64, out.data(), c.len), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.len), kdf_oracle(z, c.len)) << c.len;
    EXPECT_EQ(Bytes(out.begin() + c.len, out.end()), Bytes(8, 0x5a)) << "wrote past the end";
    // The last bytes come from the block with counter `blocks`.
    size_t last = (c.blocks - 1) * 32;
    Bytes tail = kdf_block(z, c.blocks);
    EXPECT_TRUE(std::equal(out.begin() + last, out.begin() + c.len, tail.begin())) << c.len;
  }
}

TEST_F(Sm2Encrypt, KdfRefusesANullOrEmptyOutput)
{
  Bytes z = random_bytes(64), out(4);
  for (auto [ptr, len] : { std::pair<uint8_t *, int32_t>{ nullptr, 4 }, { out.data(), 0 }, { out.data(), -1 } }) {
    EXPECT_EQ(captured_lines([&] { EXPECT_EQ(sm2_kdf(z.data(), 64, ptr, len), 0); }), "invalid parameter, null\n");
  }
}

TEST_F(Sm2Encrypt, OurCiphertextsDecryptInOpenSsl)
{
  for (size_t len : { 1u, 32u, 33u, 100u, 4000u }) {
    KeyPair kp = openssl_keypair();
    Bytes msg = random_bytes(len);
    Bytes c = encrypt_with_drawn_k(kp.pub, msg);
    ASSERT_EQ(c.size(), len + 97);
    EXPECT_EQ(c[0], 0x04);
    Bytes plain;
    ASSERT_TRUE(openssl_decrypt(kp, c, &plain)) << len;
    EXPECT_EQ(plain, msg);
  }
}

TEST_F(Sm2Encrypt, OpenSslCiphertextsDecryptHere)
{
  for (size_t len : { 1u, 32u, 33u, 100u, 4000u }) {
    KeyPair kp = openssl_keypair();
    Bytes msg = random_bytes(len);
    Bytes c = openssl_encrypt(kp.pub, msg);
    Bytes plain;
    ASSERT_TRUE(decrypt(c, kp.priv, &plain)) << len;
    EXPECT_EQ(plain, msg);
  }
}

TEST_F(Sm2Encrypt, SameNonceSameCiphertextAndRoundTrip)
{
  Bytes priv = random_bytes(32), pub(64);
  ASSERT_EQ(sm2_keypair_from_random(pub.data(), priv.data()), 1);
  Bytes msg = random_bytes(50), k = random_bytes(32);
  Bytes a = encrypt(pub, msg, k), b = encrypt(pub, msg, k), c = encrypt(pub, msg, random_bytes(32));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  Bytes plain;
  ASSERT_TRUE(decrypt(a, priv, &plain));
  EXPECT_EQ(plain, msg);
}

TEST_F(Sm2Encrypt, CiphertextCapacityExactAndOneByteShort)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(40), k = random_bytes(32);
  Bytes out(137, 0x5a);
  uint32_t len = 137;
  EXPECT_EQ(captured_lines(
                [&] { EXPECT_EQ(sm2_encrypt_core(out.data(), &len, kp.pub.data(), k.data(), msg.data(), 40), 1); }),
            "");
  EXPECT_EQ(len, 137u);

  Bytes short_out(137, 0x5a);
  len = 136;
  EXPECT_EQ(captured_lines([&] {
              EXPECT_EQ(sm2_encrypt_core(short_out.data(), &len, kp.pub.data(), k.data(), msg.data(), 40), 0);
            }),
            "ciphertext buffer len error\n");
  EXPECT_EQ(len, 136u);
  EXPECT_EQ(short_out, Bytes(137, 0x5a));
}

TEST_F(Sm2Encrypt, RefusedMessageLengths)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(8), k = random_bytes(32), out(200, 0x5a);
  struct Case {
    int32_t len;
    uint32_t capacity;
    const char *line;
  } cases[] = {
    { 0, 200, "invalid parameter, null\n" },  // empty: no key stream
    { -8, 200, "invalid parameter, null\n" },
    { INT32_MAX - 96, UINT32_MAX, "ciphertext buffer len error\n" },  // + 97 would wrap
  };
  for (const Case &c : cases) {
    uint32_t len = c.capacity;
    EXPECT_EQ(captured_lines([&] {
                EXPECT_EQ(sm2_encrypt_core(out.data(), &len, kp.pub.data(), k.data(), msg.data(), c.len), 0);
              }),
              c.line)
        << c.len;
    EXPECT_EQ(out, Bytes(200, 0x5a));
  }
}

TEST_F(Sm2Encrypt, PublicKeyAtInfinityOrOffTheCurve)
{
  Bytes msg = random_bytes(8), k = random_bytes(32);
  EXPECT_TRUE(encrypt(Bytes(64, 0), msg, k).empty());
  EXPECT_EQ(captured_lines([&] { encrypt(Bytes(64, 0), msg, k); }), "S at infinity...\n");
  // (1, 0), where the multiplication meets a zero Z; random points, which
  // OpenSSL refuses as keys; and (0, y) of the curve written with x = p.
  Bytes one_zero(64, 0);
  one_zero[31] = 1;
  std::vector<Bytes> keys = { one_zero, random_bytes(64), random_bytes(64) };
  Bytes x_is_p = Ec().x_zero_points()[0];
  Bytes p_bytes = be32(sm2().p.get());
  std::copy(p_bytes.begin(), p_bytes.end(), x_is_p.begin());
  keys.push_back(x_is_p);
  for (const Bytes &pub : keys) {
    EXPECT_THROW(sm2_pkey(pub), std::runtime_error);
    Bytes out(msg.size() + 97, 0x5a);
    uint32_t len = (uint32_t)out.size();
    EXPECT_EQ(captured_lines([&] {
                EXPECT_EQ(sm2_encrypt_core(out.data(), &len, pub.data(), k.data(), msg.data(), (int32_t)msg.size()), 0);
              }),
              "public key not on curve\n");
    EXPECT_EQ(out, Bytes(msg.size() + 97, 0x5a)) << "nothing written";
    EXPECT_EQ(len, msg.size() + 97);
  }
}

TEST_F(Sm2Encrypt, RefusedNonces)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(8);
  for (const Bytes &k : { Bytes(32, 0), be_n(0) })
    EXPECT_TRUE(encrypt(kp.pub, msg, k).empty());
  // n - 1 is a nonce like any other in [1, n - 1].
  Bytes c = encrypt(kp.pub, msg, be_n(-1));
  ASSERT_FALSE(c.empty());
  Bytes plain;
  ASSERT_TRUE(openssl_decrypt(kp, c, &plain));
  EXPECT_EQ(plain, msg);
}

TEST_F(Sm2Encrypt, PlaintextCapacityExactAndOneByteShort)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(30);
  Bytes c = openssl_encrypt(kp.pub, msg);
  Bytes out(31, 0x5a);
  uint32_t len = 30;
  EXPECT_EQ(captured_lines(
                [&] { EXPECT_EQ(sm2_decrypt_core(out.data(), &len, c.data(), (int32_t)c.size(), kp.priv.data()), 1); }),
            "");
  EXPECT_EQ(len, 30u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 30), msg);

  struct Case {
    int32_t c_len;
    uint32_t capacity;
    const char *line;
  } cases[] = {
    { (int32_t)c.size(), 29, "plaintext buffer len error\n" },
    { 96, 100, "plaintext buffer len error\n" },
    { -1, 100, "plaintext buffer len error\n" },
    { 97, 100, "invalid parameter, null\n" },  // no plaintext: never made by encryption
  };
  for (const Case &k : cases) {
    Bytes o(100, 0x5a);
    uint32_t l = k.capacity;
    EXPECT_EQ(captured_lines([&] { EXPECT_EQ(sm2_decrypt_core(o.data(), &l, c.data(), k.c_len, kp.priv.data()), 0); }),
              k.line)
        << k.c_len;
    EXPECT_EQ(o, Bytes(100, 0x5a));
    EXPECT_EQ(l, k.capacity);
  }
}

TEST_F(Sm2Encrypt, AlteredC2OrC3IsAHashError)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(64);
  Bytes c = openssl_encrypt(kp.pub, msg);
  for (size_t pos : { 65u, 96u, 97u, 97u + 63u }) {  // C3 first and last, C2 first and last
    Bytes bad = c;
    bad[pos] ^= 0x80;
    Bytes out(64, 0x5a);
    uint32_t len = 64;
    EXPECT_EQ(captured_lines([&] {
                EXPECT_EQ(sm2_decrypt_core(out.data(), &len, bad.data(), (int32_t)bad.size(), kp.priv.data()), 0);
              }),
              "hash error\n")
        << pos;
    EXPECT_EQ(out, Bytes(64, 0)) << "unverified plaintext left in the output";
    EXPECT_EQ(len, 64u);
  }
}

TEST_F(Sm2Encrypt, OffCurveC1IsRefused)
{
  KeyPair kp = openssl_keypair();
  Bytes c = openssl_encrypt(kp.pub, random_bytes(16));
  c[64] ^= 0x01;  // last byte of y1
  Bytes out(16, 0x5a);
  uint32_t len = 16;
  EXPECT_EQ(captured_lines(
                [&] { EXPECT_EQ(sm2_decrypt_core(out.data(), &len, c.data(), (int32_t)c.size(), kp.priv.data()), 0); }),
            "not on curve: y^2 == x^3 + ax + b\nC1 error\n");
  EXPECT_EQ(out, Bytes(16, 0x5a));
}

TEST_F(Sm2Encrypt, TheMarkerByteIsNotExamined)
{
  KeyPair kp = openssl_keypair();
  Bytes msg = random_bytes(16);
  Bytes c = openssl_encrypt(kp.pub, msg);
  for (uint8_t marker : { 0x00, 0x02, 0xff }) {
    c[0] = marker;
    Bytes plain;
    ASSERT_TRUE(decrypt(c, kp.priv, &plain)) << (int)marker;
    EXPECT_EQ(plain, msg);
  }
}

TEST_F(Sm2Encrypt, DecryptionWithAnUnusablePrivateKeyFails)
{
  KeyPair kp = openssl_keypair();
  Bytes c = openssl_encrypt(kp.pub, random_bytes(16));
  Bytes plain;
  for (const Bytes &d : { Bytes(32, 0), be_n(0), be_n(-1) })
    EXPECT_FALSE(decrypt(c, d, &plain));
}

}  // namespace
