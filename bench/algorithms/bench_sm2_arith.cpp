// The SM2 field and scalar layers beside OpenSSL BIGNUM on the same
// operands: multiplication, squaring and inversion modulo p, multiplication
// and inversion modulo n. Each of our operations feeds its result into the
// next call, so the figures are latencies, as in a point formula.
#include "sm2_fe.h"
#include "sm2_scalar.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

namespace {

// Fixed operands below n (and so below p), big-endian.
const uint8_t kA[32] = {
  0x3e, 0x5d, 0xce, 0x25, 0x87, 0xfa, 0x13, 0x49, 0x66, 0xbc, 0x0a, 0xe5, 0x72, 0x8b, 0x31, 0xd4,
  0x28, 0x6f, 0x97, 0x0e, 0xc1, 0x53, 0xa6, 0x18, 0x44, 0xf0, 0x2b, 0x7d, 0x5c, 0x11, 0x3a, 0x9e
};
const uint8_t kB[32] = {
  0x5f, 0x80, 0x14, 0xad, 0x62, 0x39, 0xb6, 0x7c, 0x0b, 0xd1, 0x45, 0x9a, 0x2e, 0xf3, 0x68, 0x17,
  0xcf, 0x84, 0x3b, 0xe2, 0x56, 0xa9, 0x0c, 0x73, 0xd8, 0x1f, 0x6a, 0xb0, 0x95, 0x2c, 0xe7, 0x41
};

const char kP[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
const char kN[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

struct Fe {
  sm2_fe a, b;
  Fe()
  {
    sm2_fe_set_b32(&a, kA);
    sm2_fe_set_b32(&b, kB);
  }
};

struct Scalar {
  sm2_scalar a, b;
  Scalar()
  {
    sm2_scalar_set_b32(&a, kA, nullptr);
    sm2_scalar_set_b32(&b, kB, nullptr);
  }
};

struct BnOperands {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *a = BN_bin2bn(kA, 32, nullptr);
  BIGNUM *b = BN_bin2bn(kB, 32, nullptr);
  BIGNUM *m = nullptr;
  BIGNUM *out = BN_new();
  explicit BnOperands(const char *modulus_hex) { BN_hex2bn(&m, modulus_hex); }
  ~BnOperands()
  {
    for (BIGNUM *x : { a, b, m, out })
      BN_free(x);
    BN_CTX_free(ctx);
  }
};

void BM_sm2_fe_mul(benchmark::State &state)
{
  Fe f;
  for (auto _ : state) {
    sm2_fe_mul(&f.a, &f.a, &f.b);
    benchmark::DoNotOptimize(f.a);
  }
}
BENCHMARK(BM_sm2_fe_mul);

void BM_sm2_fe_sqr(benchmark::State &state)
{
  Fe f;
  for (auto _ : state) {
    sm2_fe_sqr(&f.a, &f.a);
    benchmark::DoNotOptimize(f.a);
  }
}
BENCHMARK(BM_sm2_fe_sqr);

void BM_sm2_fe_add(benchmark::State &state)
{
  Fe f;
  for (auto _ : state) {
    sm2_fe_add(&f.a, &f.a, &f.b);
    benchmark::DoNotOptimize(f.a);
  }
}
BENCHMARK(BM_sm2_fe_add);

// The other steps of the point formulas, each fed its own result.
void BM_sm2_fe_step(benchmark::State &state, void (*step)(sm2_fe *a, const sm2_fe *b))
{
  Fe f;
  for (auto _ : state) {
    step(&f.a, &f.b);
    benchmark::DoNotOptimize(f.a);
  }
}
BENCHMARK_CAPTURE(BM_sm2_fe_step, sub, [](sm2_fe *a, const sm2_fe *b) { sm2_fe_sub(a, a, b); });
BENCHMARK_CAPTURE(BM_sm2_fe_step, half, [](sm2_fe *a, const sm2_fe *) { sm2_fe_half(a, a); });
BENCHMARK_CAPTURE(BM_sm2_fe_step, mul_int_3, [](sm2_fe *a, const sm2_fe *) { sm2_fe_mul_int(a, a, 3); });
BENCHMARK_CAPTURE(BM_sm2_fe_step, mul_int_8, [](sm2_fe *a, const sm2_fe *) { sm2_fe_mul_int(a, a, 8); });

void BM_sm2_fe_inv(benchmark::State &state)
{
  Fe f;
  for (auto _ : state) {
    sm2_fe_inv(&f.a, &f.a);
    benchmark::DoNotOptimize(f.a);
  }
}
BENCHMARK(BM_sm2_fe_inv);

void BM_sm2_fe_inv_var(benchmark::State &state)
{
  Fe f;
  for (auto _ : state) {
    sm2_fe_inv_var(&f.a, &f.a);
    benchmark::DoNotOptimize(f.a);
  }
}
BENCHMARK(BM_sm2_fe_inv_var);

void BM_sm2_scalar_mul(benchmark::State &state)
{
  Scalar s;
  for (auto _ : state) {
    sm2_scalar_mul(&s.a, &s.a, &s.b);
    benchmark::DoNotOptimize(s.a);
  }
}
BENCHMARK(BM_sm2_scalar_mul);

void BM_sm2_scalar_inv(benchmark::State &state)
{
  Scalar s;
  for (auto _ : state) {
    sm2_scalar_inv(&s.a, &s.a);
    benchmark::DoNotOptimize(s.a);
  }
}
BENCHMARK(BM_sm2_scalar_inv);

void BM_openssl_BN_mod_mul(benchmark::State &state, const char *modulus)
{
  BnOperands o(modulus);
  for (auto _ : state) {
    BN_mod_mul(o.out, o.a, o.b, o.m, o.ctx);
    benchmark::DoNotOptimize(o.out);
  }
}
BENCHMARK_CAPTURE(BM_openssl_BN_mod_mul, p, kP);
BENCHMARK_CAPTURE(BM_openssl_BN_mod_mul, n, kN);

void BM_openssl_BN_mod_sqr_p(benchmark::State &state)
{
  BnOperands o(kP);
  for (auto _ : state) {
    BN_mod_sqr(o.out, o.a, o.m, o.ctx);
    benchmark::DoNotOptimize(o.out);
  }
}
BENCHMARK(BM_openssl_BN_mod_sqr_p);

void BM_openssl_BN_mod_inverse(benchmark::State &state, const char *modulus)
{
  BnOperands o(modulus);
  for (auto _ : state) {
    BN_mod_inverse(o.out, o.a, o.m, o.ctx);
    benchmark::DoNotOptimize(o.out);
  }
}
BENCHMARK_CAPTURE(BM_openssl_BN_mod_inverse, p, kP);
BENCHMARK_CAPTURE(BM_openssl_BN_mod_inverse, n, kN);

}  // namespace
