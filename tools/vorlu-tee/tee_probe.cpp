#include "tee_probe.h"

#include <tee_client_api.h>

#include "storage_ta_commands.h"

const char kNoTeeReachable[] =
    "no TEE is reachable (TEEC_InitializeContext: TEEC_ERROR_ITEM_NOT_FOUND); with teesim, start "
    "teesimd or run the command under teesim-run";

const char kNoStorageTa[] =
    "this TEE has no storage TA (d695037c-ac3d-4b47-aeeb-20ca766a2227), which keeps secure objects and held "
    "keys (TEEC_OpenSession: TEEC_ERROR_ITEM_NOT_FOUND from the TEE)";

bool tee_reachable() {
  TEEC_Context ctx;
  if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS) return false;
  TEEC_FinalizeContext(&ctx);
  return true;
}

bool storage_ta_present() {
  TEEC_Context ctx;
  if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS) return true;
  TEEC_UUID uuid = STORAGE_TA_UUID_VALUE;
  TEEC_Session session;
  uint32_t origin = 0;
  const TEEC_Result r = TEEC_OpenSession(&ctx, &session, &uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
  if (r == TEEC_SUCCESS) TEEC_CloseSession(&session);
  TEEC_FinalizeContext(&ctx);
  return !(r == TEEC_ERROR_ITEM_NOT_FOUND && origin != TEEC_ORIGIN_TRUSTED_APP);
}
