// The invariant checks of the checked build (SM2_ARITH_VERIFY) on the point
// layer's preconditions: each call below breaks one that sm2_point.h or
// sm2_fe.h states, and must trap. In the other builds the checks compile to
// nothing and the suite says so by skipping.
#include "sm2_point.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

#ifdef SM2_ARITH_VERIFY
sm2_jpoint some_point()
{
  sm2_jpoint p;
  sm2_fe_set_int(&p.x, 3);
  sm2_fe_set_int(&p.y, 5);
  sm2_fe_set_int(&p.z, 7);
  return p;
}
#endif

TEST(Sm2Checks, BrokenPreconditionsTrap)
{
#ifndef SM2_ARITH_VERIFY
  GTEST_SKIP() << "checks are on in the checked build only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sm2_jpoint r = some_point(), q = some_point();
  sm2_apoint a{ r.x, r.y };
  sm2_apoint out[1];
  int8_t infinity[1];
  sm2_fe scratch[1];
  const struct {
    const char *name;
    std::function<void()> call;
  } cases[] = {
    { "add, r is p", [&] { sm2_jpoint_add(&r, &r, &q); } },
    { "add, r is q", [&] { sm2_jpoint_add(&r, &q, &r); } },
    { "add_affine, r is p", [&] { sm2_jpoint_add_affine(&r, &r, &a); } },
    { "add_var, r is p", [&] { sm2_jpoint_add_var(&r, &r, &q); } },
    { "add_var, r is q", [&] { sm2_jpoint_add_var(&r, &q, &r); } },
    { "jpoint_cmov, flag 2", [&] { sm2_jpoint_cmov(&r, &q, 2); } },
    { "apoint_cmov, flag -1", [&] { sm2_apoint_cmov(&a, &a, -1); } },
    { "fe_cmov, flag 2", [&] { sm2_fe_cmov(&r.x, &q.x, 2); } },
    { "batch_to_affine, count 0", [&] { sm2_jpoint_batch_to_affine(out, infinity, &q, scratch, 0); } },
    { "batch_to_affine_var, count 0", [&] { sm2_jpoint_batch_to_affine_var(out, infinity, &q, scratch, 0); } },
  };
  for (const auto &c : cases)
    EXPECT_DEATH(c.call(), "") << c.name;
  // The same calls within their preconditions pass.
  sm2_jpoint s;
  sm2_jpoint_add(&s, &r, &q);
  sm2_jpoint_add_var(&s, &r, &q);
  sm2_jpoint_cmov(&r, &q, 1);
  sm2_jpoint_batch_to_affine(out, infinity, &q, scratch, 1);
#endif
}

}  // namespace
