#include "tee_probe.h"

#include <tee_client_api.h>

const char kNoTeeReachable[] =
    "no TEE is reachable (TEEC_InitializeContext: TEEC_ERROR_ITEM_NOT_FOUND); with teesim, start "
    "teesimd or run the command under teesim-run";

bool tee_reachable() {
  TEEC_Context ctx;
  if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS) return false;
  TEEC_FinalizeContext(&ctx);
  return true;
}
