/*
 * unsent_outputs_probe.c - a client whose output parameters were never
 * initialised: a VALUE_OUTPUT and a MEMREF_OUTPUT that the echo TA leaves
 * alone. Run under valgrind, which fails the run if libteec sends any of
 * those bytes to the daemon; the program itself fails unless both come back
 * as the zeros the TA was given.
 */
#include <stdio.h>
#include <stdlib.h>

#include <tee_client_api.h>

#include "echo_ta.h"

enum { kOutputSize = 256 };

int main(void) {
  TEEC_Context ctx;
  TEEC_Session sess;
  TEEC_UUID uuid = ECHO_TA_SINGLE_UUID;
  uint32_t origin = 0;
  if (TEEC_InitializeContext(NULL, &ctx) != TEEC_SUCCESS) return 2;
  if (TEEC_OpenSession(&ctx, &sess, &uuid, TEEC_LOGIN_PUBLIC, NULL, NULL, &origin) != TEEC_SUCCESS) return 3;

  unsigned char *out = malloc(kOutputSize); /* left uninitialised on purpose */
  TEEC_Operation *op = malloc(sizeof *op);  /* so are the operation's values */
  if (!out || !op) return 4;
  op->paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op->params[1].tmpref.buffer = out;
  op->params[1].tmpref.size = kOutputSize;
  TEEC_Result res = TEEC_InvokeCommand(&sess, ECHO_CMD_ECHO, op, &origin);

  int failed = res != TEEC_SUCCESS || op->params[0].value.a != 0 || op->params[0].value.b != 0 ||
               op->params[1].tmpref.size != kOutputSize;
  for (size_t i = 0; i < kOutputSize; ++i) failed |= out[i] != 0;
  if (failed) fprintf(stderr, "unsent_outputs_probe: result 0x%x; outputs did not come back as zeros\n", res);

  free(op);
  free(out);
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
  return failed;
}
