// Writes ta/algorithms/sm2/sm2_base_table.cpp: the affine multiples j * 16^i * G of the
// SM2 base point for i = 0..63 and j = 1..8, and the odd multiples
// (2j + 1) * G for j = 0..63, computed with OpenSSL, each coordinate as an
// SM2_FE_CONST of eight 32-bit words: the plain value, which SM2_FE_CONST
// puts in the field's Montgomery form at compile time, for both limb widths.
//
// Usage: make_sm2_base_table OUTPUT.cpp
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <cstdlib>

namespace {

void die(const char *what)
{
  std::fprintf(stderr, "make_sm2_base_table: %s\n", what);
  std::exit(1);
}

// Writes x as SM2_FE_CONST(w7, ..., w0), the most significant word first.
void write_element(FILE *out, const BIGNUM *x)
{
  unsigned char be[32];
  if (BN_bn2binpad(x, be, 32) != 32)
    die("element does not fit 32 bytes");
  std::fprintf(out, "SM2_FE_CONST(");
  for (int w = 0; w < 8; w++) {
    unsigned long v = 0;
    for (int b = 0; b < 4; b++)
      v = (v << 8) | be[4 * w + b];
    std::fprintf(out, "%s0x%08lx", w ? ", " : "", v);
  }
  std::fprintf(out, ")");
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2)
    die("usage: make_sm2_base_table OUTPUT.cpp");
  FILE *out = std::fopen(argv[1], "w");
  if (out == nullptr)
    die("cannot open the output");
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *x = BN_new(), *y = BN_new(), *k = BN_new();
  EC_POINT *pt = EC_POINT_new(group);

  std::fprintf(out, "/*\n"
                    " * sm2_base_table.cpp - written by tools/sm2-base-table/make_sm2_base_table;\n"
                    " * do not edit. Entry [i][j] of sm2_base_table is (j + 1) * 16^i * G,\n"
                    " * entry j of sm2_base_odd_multiples is (2j + 1) * G, affine (see\n"
                    " * sm2_base_table.h).\n"
                    " */\n"
                    "#include \"sm2_base_table.h\"\n\n"
                    "const sm2_apoint sm2_base_table[SM2_BASE_TABLE_ROWS][SM2_BASE_TABLE_ENTRIES] = {\n");
  // Writes the affine point k G as {x, y}, followed by a comma.
  auto write_multiple = [&](const char *indent) {
    if (!EC_POINT_mul(group, pt, k, nullptr, nullptr, ctx) || !EC_POINT_get_affine_coordinates(group, pt, x, y, ctx))
      die("point multiplication failed");
    std::fprintf(out, "%s{", indent);
    write_element(out, x);
    std::fprintf(out, ",\n%s ", indent);
    write_element(out, y);
    std::fprintf(out, "},\n");
  };
  for (int i = 0; i < 64; i++) {
    std::fprintf(out, "  { /* 16^%d G */\n", i);
    for (int j = 1; j <= 8; j++) {
      BN_set_word(k, (BN_ULONG)j);
      BN_lshift(k, k, 4 * i);
      write_multiple("    ");
    }
    std::fprintf(out, "  },\n");
  }
  std::fprintf(out, "};\n\n"
                    "const sm2_apoint sm2_base_odd_multiples[SM2_BASE_ODD_MULTIPLES] = {\n");
  for (int j = 0; j < 64; j++) {
    BN_set_word(k, (BN_ULONG)(2 * j + 1));
    write_multiple("  ");
  }
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0)
    die("cannot write the output");
  EC_POINT_free(pt);
  BN_free(x);
  BN_free(y);
  BN_free(k);
  BN_CTX_free(ctx);
  EC_GROUP_free(group);
  return 0;
}
