/*
 * storage_ta.cpp - the storage TA's five entry points and the table of
 * commands through which TA_InvokeCommandEntryPoint dispatches.
 *
 * One instance serves every client (single instance, multi-session, kept
 * alive). Its only state is the limits, read from its own properties when
 * it is created; the records live in trusted storage, and each command
 * finds the owner of its request anew (record_owner.h).
 */
#include "tee_headers.h"

#include "commands.h"
#include "storage_limits.h"

namespace {

struct command_entry {
  uint32_t id;
  TEE_Result (*handler)(const storage_limits &limits, uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
};

/* Constant data: the pointers are resolved at link time, no constructor. */
constexpr command_entry command_table[] = {
  { CMD_SOS_STORE, do_sos_store },
  { CMD_SOS_DELETE, do_sos_delete },
  { CMD_SOS_FETCH, do_sos_fetch },
  { CMD_SOS_READ_INFO, do_sos_read_info },
  { CMD_KM_SM2_GEN_KEY, do_km_sm2_gen_key },
  { CMD_KM_SM2_SIGN, do_km_sm2_sign },
  { CMD_KM_SM2_VERIFY, do_km_sm2_verify },
  { CMD_SOS_UPDATE, do_sos_update },
  { CMD_KM_SM2_SIGN_WITH_ID, do_km_sm2_sign_with_id },
  { CMD_KM_SM2_VERIFY_WITH_ID, do_km_sm2_verify_with_id },
  { CMD_KM_SM2_SIGN_DIGEST, do_km_sm2_sign_digest },
  { CMD_KM_SM2_VERIFY_DIGEST, do_km_sm2_verify_digest },
  { CMD_KM_SM2_PUBKEY, do_km_sm2_pubkey },
  { CMD_KM_DELETE, do_km_delete },
  { CMD_SOS_LIST, do_sos_list },
};

storage_limits limits;

/* The TA property name as a number in [1, ceiling], else fallback (a value
 * out of range is reported). */
uint32_t limit_property(const char *name, uint32_t fallback, uint32_t ceiling)
{
  uint32_t value = 0;
  if (TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_TA, name, &value) != TEE_SUCCESS)
    return fallback;
  if (value < 1 || value > ceiling) {
    EMSG("ignoring %s = %u: not a number from 1 to %u", name, (unsigned)value, (unsigned)ceiling);
    return fallback;
  }
  return value;
}

}  // namespace

extern "C" {

TEE_Result TA_CreateEntryPoint(void)
{
  limits.max_object = limit_property(STORAGE_MAX_OBJECT_PROP, STORAGE_DEFAULT_MAX_OBJECT, STORAGE_MAX_OBJECT_CEILING);
  limits.owner_records =
      limit_property(STORAGE_OWNER_RECORDS_PROP, STORAGE_DEFAULT_OWNER_RECORDS, STORAGE_OWNER_RECORDS_CEILING);
  limits.owner_bytes =
      limit_property(STORAGE_OWNER_BYTES_PROP, STORAGE_DEFAULT_OWNER_BYTES, STORAGE_OWNER_BYTES_CEILING);
  limits.total_records =
      limit_property(STORAGE_TOTAL_RECORDS_PROP, STORAGE_DEFAULT_TOTAL_RECORDS, STORAGE_TOTAL_RECORDS_CEILING);
  limits.total_bytes =
      limit_property(STORAGE_TOTAL_BYTES_PROP, STORAGE_DEFAULT_TOTAL_BYTES, STORAGE_TOTAL_BYTES_CEILING);
  IMSG("storage TA ready, objects up to %u bytes, %u records and %u bytes for each owner, %u records and %u bytes "
       "in all",
       (unsigned)limits.max_object, (unsigned)limits.owner_records, (unsigned)limits.owner_bytes,
       (unsigned)limits.total_records, (unsigned)limits.total_bytes);
  return TEE_SUCCESS;
}

void TA_DestroyEntryPoint(void)
{
  IMSG("storage TA closed");
}

TEE_Result TA_OpenSessionEntryPoint(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS], void **session_context)
{
  /* The owner is found for each request, not kept per session. */
  (void)param_types;
  (void)params;
  (void)session_context;
  return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *session_context)
{
  (void)session_context;
}

TEE_Result TA_InvokeCommandEntryPoint(void *session_context, uint32_t command_id, uint32_t param_types,
                                      TEE_Param params[TEE_NUM_PARAMS])
{
  (void)session_context;
  /* Every request has P3 as its status value; a request whose P3 is not a
   * value output is refused by its handler before P3 would be written. */
  if (TEE_PARAM_TYPE_GET(param_types, 3) == TEE_PARAM_TYPE_VALUE_OUTPUT)
    params[3].value.a = 0;
  for (const command_entry &entry : command_table) {
    if (entry.id == command_id)
      return entry.handler(limits, param_types, params);
  }
  EMSG("command 0x%x is not supported", (unsigned)command_id);
  return TEE_ERROR_NOT_SUPPORTED;
}

}  // extern "C"
