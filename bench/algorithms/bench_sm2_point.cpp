// The SM2 point layer and the scalar multiplications built on it: one
// doubling, one mixed addition, k G, k P and the verification's s G + t P.
// The point formulas feed their result into the next call, as in a
// multiplication's schedule.
#include "sm2_curve.h"
#include "sm2_mul.h"

#include <benchmark/benchmark.h>

namespace {

const uint8_t kScalar[32] = { 0x59, 0x27, 0x6e, 0x27, 0xd5, 0x06, 0x86, 0x1a, 0x16, 0x68, 0x0f,
                              0x3a, 0xd9, 0xc0, 0x2d, 0xcc, 0xef, 0x3c, 0xc1, 0xfa, 0x3c, 0xdb,
                              0xe4, 0xce, 0x6d, 0x54, 0xb8, 0x0d, 0xea, 0xc1, 0xbc, 0x21 };

struct Operands {
  sm2_apoint g;
  sm2_jpoint j;
  sm2_scalar k;
  Operands()
  {
    sm2_point_from_bytes(&g, sm2_curve_a_b_g + 64);
    sm2_jpoint_from_affine(&j, &g);
    sm2_jpoint_double(&j, &j);
    sm2_scalar_set_b32(&k, kScalar, nullptr);
  }
};

void BM_sm2_jpoint_double(benchmark::State &state)
{
  Operands o;
  for (auto _ : state) {
    sm2_jpoint_double(&o.j, &o.j);
    benchmark::DoNotOptimize(o.j);
  }
}
BENCHMARK(BM_sm2_jpoint_double);

void BM_sm2_jpoint_add_affine(benchmark::State &state)
{
  Operands o;
  sm2_jpoint sum;
  for (auto _ : state) {
    sm2_jpoint_add_affine(&sum, &o.j, &o.g);
    o.j = sum;
    benchmark::DoNotOptimize(o.j);
  }
}
BENCHMARK(BM_sm2_jpoint_add_affine);

void BM_sm2_mul_base(benchmark::State &state)
{
  Operands o;
  sm2_apoint r;
  for (auto _ : state) {
    sm2_mul_base(&r, &o.k);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_sm2_mul_base);

void BM_sm2_mul_point(benchmark::State &state)
{
  Operands o;
  sm2_apoint r;
  for (auto _ : state) {
    sm2_mul_point(&r, &o.g, &o.k);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_sm2_mul_point);

void BM_sm2_mul_base_point_var(benchmark::State &state)
{
  Operands o;
  sm2_jpoint r;
  for (auto _ : state) {
    sm2_mul_base_point_var(&r, &o.k, &o.k, &o.g);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_sm2_mul_base_point_var);

}  // namespace
