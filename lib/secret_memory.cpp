#include "secret_memory.h"

#include <openssl/crypto.h>

#include <cstdlib>

void wipe_secret(void *p, size_t n) {
  if (p != nullptr) OPENSSL_cleanse(p, n);
}

void free_secret(void *p, size_t n) {
  wipe_secret(p, n);
  free(p);
}
