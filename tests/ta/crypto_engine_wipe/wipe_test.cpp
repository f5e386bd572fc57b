/*
 * Every command that handles a private key or a nonce leaves no copy of
 * them, nor of the values that give them away, in the TA's memory once it
 * returns: not in the heap arena, not on the stack it ran on, not in static
 * data. The draws are scripted so that the test knows d and k; the values
 * derived from them (1 + d and its inverse, k - r d, the shared point of an
 * encryption) come from OpenSSL. A first test plants a copy in each kind of
 * memory and sees the scan find it, so an empty answer means something.
 */
#include <gmock/gmock.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "crypto_engine_ta.h"
#include "openssl_sm2.h"
#include "scripted_random.h"
#include "secret_scan.h"
#include "ta_harness.h"
#include "tee_ta_api.h"
#include "teesim_ta_core.h"

namespace {

constexpr uint32_t gen_key_types = 0x2006;   /* OUTPUT memref, -, -, OUTPUT value */
constexpr uint32_t in_in_out_types = 0x2655; /* sign, encrypt, decrypt */

/* Room for the deepest command in any build, sanitizers included. */
constexpr size_t stack_size = 1 << 20;

bytes concat(bytes a, const bytes &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bytes slice(const bytes &b, size_t at, size_t len)
{
  return bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
}

/* Arithmetic modulo n and on the curve, by OpenSSL. */
class Sm2Math {
public:
  Sm2Math() : group_(EC_GROUP_new_by_curve_name(NID_sm2)), ctx_(BN_CTX_new()) {}
  ~Sm2Math()
  {
    BN_CTX_free(ctx_);
    EC_GROUP_free(group_);
  }

  /* A random value in [1, n - 2]: a private key that can sign. */
  bytes random_key() const
  {
    for (;;) {
      bytes d = random_bytes(32);
      BIGNUM *v = BN_bin2bn(d.data(), 32, nullptr), *limit = BN_dup(order());
      BN_sub_word(limit, 1);
      const bool usable = !BN_is_zero(v) && BN_cmp(v, limit) < 0;
      BN_free(limit);
      BN_free(v);
      if (usable)
        return d;
    }
  }

  bytes one_plus(const bytes &d) const
  {
    return mod_n(d, [](BIGNUM *r, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx) {
      BIGNUM *one = BN_new();
      BN_one(one);
      BN_mod_add(r, a, one, n, ctx);
      BN_free(one);
    });
  }
  bytes inverse(const bytes &a) const
  {
    return mod_n(a, [](BIGNUM *r, const BIGNUM *v, const BIGNUM *n, BN_CTX *ctx) { BN_mod_inverse(r, v, n, ctx); });
  }
  /* k - r d mod n. */
  bytes k_minus_rd(const bytes &k, const bytes &r, const bytes &d) const
  {
    BIGNUM *kb = bn(k), *rb = bn(r), *db = bn(d), *out = BN_new();
    BN_mod_mul(rb, rb, db, order(), ctx_);
    BN_mod_sub(out, kb, rb, order(), ctx_);
    const bytes result = be(out);
    for (BIGNUM *b : { kb, rb, db, out })
      BN_free(b);
    return result;
  }

  /* k times the point xy, as x || y. */
  bytes multiple(const bytes &k, const bytes &xy) const
  {
    EC_POINT *p = EC_POINT_new(group_), *q = EC_POINT_new(group_);
    const bytes point = concat({ 0x04 }, xy);
    EXPECT_EQ(EC_POINT_oct2point(group_, p, point.data(), point.size(), ctx_), 1);
    BIGNUM *kb = bn(k);
    EXPECT_EQ(EC_POINT_mul(group_, q, nullptr, p, kb, ctx_), 1);
    bytes out(65);
    EXPECT_EQ(EC_POINT_point2oct(group_, q, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx_), 65u);
    BN_free(kb);
    EC_POINT_free(q);
    EC_POINT_free(p);
    return slice(out, 1, 64);
  }

private:
  const BIGNUM *order() const { return EC_GROUP_get0_order(group_); }
  static BIGNUM *bn(const bytes &b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); }
  static bytes be(const BIGNUM *v)
  {
    bytes out(32);
    BN_bn2binpad(v, out.data(), 32);
    return out;
  }
  template <typename F> bytes mod_n(const bytes &a, F f) const
  {
    BIGNUM *v = bn(a), *r = BN_new();
    f(r, v, order(), ctx_);
    const bytes out = be(r);
    BN_free(r);
    BN_free(v);
    return out;
  }

  EC_GROUP *group_;
  BN_CTX *ctx_;
};

class Wipe : public TaTest {
protected:
  void SetUp() override
  {
    TaTest::SetUp();
    arena_ = heap_arena(ta_data_size);
  }
  /* A new heap, for the next case of a test (its arena may lie elsewhere). */
  void fresh_heap()
  {
    teesim_heap_init(ta_data_size);
    arena_ = heap_arena(ta_data_size);
  }
  void TearDown() override
  {
    EXPECT_EQ(clear_random_queue(), 0u) << "the command drew less than scripted";
    TaTest::TearDown();
  }

  /* Runs the command through the TA's entry point on the separate stack. */
  TEE_Result run(uint32_t command, uint32_t types, params4 &params)
  {
    TEE_Result res = TEE_ERROR_GENERIC;
    stack_.run([&] { res = invoke(command, types, params); });
    return res;
  }

  /* The copies of the secrets left in the TA's memory. */
  std::vector<std::string> left_behind(const std::vector<secret> &secrets)
  {
    std::vector<memory_region> regions = static_data();
    regions.push_back(arena_);
    regions.push_back(stack_.used());
    return copies_of(secrets, regions);
  }

  params4 three(bytes &p0, bytes &p1, bytes &p2)
  {
    params4 params = no_params();
    params.p[0] = memref(p0);
    params.p[1] = memref(p1);
    params.p[2] = memref(p2);
    return params;
  }

  Sm2Math math_;
  separate_stack stack_{ stack_size };
  memory_region arena_{};
};

/* A copy in a frame that returns without wiping it. */
__attribute__((noinline)) void leave_on_stack(const bytes &value)
{
  uint8_t local[32];
  std::memcpy(local, value.data(), sizeof local);
  __asm__ volatile("" : : "r"(local) : "memory");
}

uint8_t planted_static[32];

TEST_F(Wipe, ScanFindsACopyInEachKindOfMemory)
{
  const bytes value = random_bytes(32);
  struct Case {
    const char *region;
    std::function<void()> plant;
  } cases[] = {
    { "stack", [&] { stack_.run([&] { leave_on_stack(value); }); } },
    { "heap arena",
      [&] {
        void *block = TEE_Malloc(32, 0);
        std::memcpy(block, value.data(), 32);
        TEE_Free(block);
      } },
    { "static data", [&] { std::memcpy(planted_static, value.data(), 32); } },
  };
  for (const Case &c : cases) {
    fresh_heap();
    std::memset(planted_static, 0, sizeof planted_static);
    stack_.run([] {});
    ASSERT_TRUE(left_behind({ { "value", value } }).empty()) << c.region;
    c.plant();
    const std::vector<std::string> found = left_behind({ { "value", value } });
    ASSERT_EQ(found.size(), 1u) << c.region;
    EXPECT_NE(found[0].find(std::string("in ") + c.region), std::string::npos) << found[0];
  }
  std::memset(planted_static, 0, sizeof planted_static);
}

TEST_F(Wipe, KeyGenerationLeavesNoCopyOfTheKey)
{
  const bytes d = math_.random_key();
  queue_random(d);
  bytes pair(96, 0);
  params4 params = no_params();
  params.p[0] = memref(pair);
  ASSERT_EQ(run(CMD_SM2_GEN_KEY, gen_key_types, params), TEE_SUCCESS);
  ASSERT_EQ(slice(pair, 0, 32), d);
  EXPECT_EQ(left_behind({ { "d", d } }), std::vector<std::string>{});
}

TEST_F(Wipe, SigningLeavesNoCopyOfTheKeyOrTheNonce)
{
  const bytes d = math_.random_key(), k = math_.random_key();
  bytes pair = concat(d, openssl_sm2_public_key(d)), msg = random_bytes(50), sig(64, 0);
  const bytes pub = slice(pair, 32, 64);
  queue_random(k);
  params4 params = three(pair, msg, sig);
  ASSERT_EQ(run(CMD_SM2_SIGN, in_in_out_types, params), TEE_SUCCESS);
  ASSERT_TRUE(openssl_sm2_verify(pub, msg, sig));
  const bytes d1 = math_.one_plus(d);
  const std::vector<secret> secrets = {
    { "d", d },
    { "k", k },
    { "1 + d", d1 },
    { "(1 + d)^-1", math_.inverse(d1) },
    { "k - r d", math_.k_minus_rd(k, slice(sig, 0, 32), d) },
  };
  EXPECT_EQ(left_behind(secrets), std::vector<std::string>{});
}

/* The commands that sign under an identifier and over a caller's digest
 * draw k the same way and hold the same values on their way to s. */
TEST_F(Wipe, SigningWithAnIdentifierOrADigestLeavesNoCopyOfTheKeyOrTheNonce)
{
  const bytes id = { '1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8' };
  const struct {
    const char *name;
    uint32_t command;
    bool with_id;
  } cases[] = { { "with identifier", CMD_SM2_SIGN_WITH_ID, true }, { "digest", CMD_SM2_SIGN_DIGEST, false } };
  for (const auto &c : cases) {
    fresh_heap();
    const bytes d = math_.random_key(), k = math_.random_key(), pub = openssl_sm2_public_key(d);
    const bytes msg = random_bytes(50), e = openssl_sm2_digest(pub, id, msg);
    bytes key = c.with_id ? concat(concat(d, pub), id) : concat(d, pub);
    bytes input = c.with_id ? msg : e, sig(64, 0);
    queue_random(k);
    params4 params = three(key, input, sig);
    ASSERT_EQ(run(c.command, in_in_out_types, params), TEE_SUCCESS) << c.name;
    ASSERT_TRUE(openssl_sm2_verify(pub, msg, sig, id)) << c.name;
    const bytes d1 = math_.one_plus(d);
    const std::vector<secret> secrets = {
      { "d", d },
      { "k", k },
      { "1 + d", d1 },
      { "(1 + d)^-1", math_.inverse(d1) },
      { "k - r d", math_.k_minus_rd(k, slice(sig, 0, 32), d) },
    };
    EXPECT_EQ(left_behind(secrets), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Wipe, EncryptionLeavesNoCopyOfTheNonceOrTheSharedPoint)
{
  const bytes pub = openssl_sm2_public_key(math_.random_key()), k = math_.random_key();
  bytes key = pub, msg = random_bytes(40), out(40 + 96, 0);
  queue_random(k);
  params4 params = three(key, msg, out);
  ASSERT_EQ(run(CMD_SM2_ENCRYPT, in_in_out_types, params), TEE_SUCCESS);
  ASSERT_EQ(params.p[3].value.b, 40u + 96);
  const bytes shared = math_.multiple(k, pub);
  const std::vector<secret> secrets = { { "k", k },
                                        { "x2", slice(shared, 0, 32), secret::field_element },
                                        { "y2", slice(shared, 32, 32), secret::field_element } };
  EXPECT_EQ(left_behind(secrets), std::vector<std::string>{});
}

TEST_F(Wipe, DecryptionLeavesNoCopyOfTheKeyOrTheSharedPoint)
{
  const bytes d = math_.random_key(), pub = openssl_sm2_public_key(d), msg = random_bytes(40);
  const bytes cipher = openssl_sm2_encrypt(pub, msg);
  const bytes shared = math_.multiple(d, slice(cipher, 0, 64));
  const std::vector<secret> secrets = { { "d", d },
                                        { "x2", slice(shared, 0, 32), secret::field_element },
                                        { "y2", slice(shared, 32, 32), secret::field_element } };
  /* A ciphertext that decrypts, and one whose check value does not match:
   * the failure path computes the same shared point. */
  bytes tampered = cipher;
  tampered[64] ^= 1;
  const struct {
    const char *name;
    bytes cipher;
    TEE_Result result;
  } cases[] = { { "valid", cipher, TEE_SUCCESS }, { "C3 changed", tampered, TEE_ERROR_GENERIC } };
  for (const auto &c : cases) {
    fresh_heap();
    bytes pair = concat(d, pub), in = c.cipher, out(40, 0);
    params4 params = three(pair, in, out);
    const std::vector<std::string> lines =
        trace_lines_of([&] { EXPECT_EQ(run(CMD_SM2_DECRYPT, in_in_out_types, params), c.result) << c.name; });
    if (c.result == TEE_SUCCESS)
      EXPECT_EQ(out, msg);
    else
      EXPECT_THAT(lines, testing::Contains("hash error"));
    EXPECT_EQ(left_behind(secrets), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
