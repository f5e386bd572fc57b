/* random_example [N]: prints N (default 32, at most 4096) random bytes from
 * crypto_engine in hex. Built against the installed library and run under
 * teesim-run on a machine without a TEE:
 *   cc random_example.c $(pkg-config --cflags --libs vorlu_tee) -o random_example
 *   teesim-run -- ./random_example 16 */
#include <stdio.h>
#include <stdlib.h>

#include "vorlu_tee_client.h"

int main(int argc, char **argv) {
  unsigned long n = argc > 1 ? strtoul(argv[1], NULL, 10) : 32;
  if (n < 1 || n > 4096) {
    fprintf(stderr, "usage: %s [N], 1 <= N <= 4096\n", argv[0]);
    return 2;
  }
  VORLU_TEE_DATA data = {NULL, 0};
  VT_Result r = vorlu_tee_algo_random((uint32_t)n, &data);
  if (r != 0) {
    fprintf(stderr, "vorlu_tee_algo_random failed: 0x%08x\n", r);
    return 1;
  }
  for (uint32_t i = 0; i < data.dsize; ++i) printf("%02x", data.dptr[i]);
  printf("\n");
  free(data.dptr);
  return 0;
}
