/* A C11 program against the public headers: an SM2 signature of a message
 * longer than one request, under the GM/T default identifier, made and
 * checked through the message functions and the single-request ones.
 * Exits 0 when every check holds, 1 otherwise, naming the failed check. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorlu_tee_client.h"

static int failures;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  uint8_t pub[64], priv[32], sig[64];
  check(vorlu_tee_algo_sm2_keygen(pub, priv) == 0, "a key pair");

  static uint8_t text[10000];
  for (size_t i = 0; i < sizeof text; ++i) text[i] = (uint8_t)(i * 7);
  VORLU_TEE_DATA msg = {text, sizeof text};
  VORLU_TEE_DATA id = {(uint8_t *)VORLU_TEE_SM2_DEFAULT_ID, VORLU_TEE_SM2_DEFAULT_ID_LEN};
  VORLU_TEE_DATA no_id = {NULL, 0};

  check(vorlu_tee_algo_sm2_sign_message(msg, id, pub, priv, sig) == 0, "10000 bytes signed");
  check(vorlu_tee_algo_sm2_verify_message(msg, id, pub, sig) == 0, "and verified under the same identifier");
  check(vorlu_tee_algo_sm2_verify_message(msg, no_id, pub, sig) == 1, "but not under the empty one");

  uint8_t e[32];
  check(vorlu_tee_algo_sm2_digest(msg, id, pub, e) == 0, "its digest");
  check(vorlu_tee_algo_sm2_verify_digest(e, pub, sig) == 0, "verifies the signature as a digest");

  VORLU_TEE_DATA head = {text, 4096};
  check(vorlu_tee_algo_sm2_sign_with_id(head, id, pub, priv, sig) == 0, "4096 bytes signed in one request");
  check(vorlu_tee_algo_sm2_verify_message(head, id, pub, sig) == 0, "verified by the message function");

  VORLU_TEE_DATA long_id = {text, VORLU_TEE_SM2_ID_MAX_LEN + 1};
  check(vorlu_tee_algo_sm2_sign_with_id(head, long_id, pub, priv, sig) == VT_ERR_BAD_LENGTH,
        "an identifier of 8192 bytes is refused");
  return failures == 0 ? 0 : 1;
}
