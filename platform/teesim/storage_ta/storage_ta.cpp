// The storage TA's entry points: one instance for every client, opened on
// the storage directory at creation and closed at destruction, and the table
// of commands.
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <string>

#include "commands.h"
#include "storage_dir.h"
#include "storage_limits.h"

namespace {

storage_state state;

using handler_fn = TEE_Result (*)(storage_state &, uint32_t, TEE_Param *);

struct command_entry {
  uint32_t id;
  handler_fn handler;
};

constexpr command_entry kCommands[] = {
    {CMD_SOS_STORE, do_sos_store},         {CMD_SOS_DELETE, do_sos_delete},         {CMD_SOS_FETCH, do_sos_fetch},
    {CMD_SOS_READ_INFO, do_sos_read_info}, {CMD_KM_SM2_GEN_KEY, do_km_sm2_gen_key}, {CMD_KM_SM2_SIGN, do_km_sm2_sign},
    {CMD_KM_SM2_VERIFY, do_km_sm2_verify}, {CMD_KM_DELETE, do_km_sm2_delete},
};

// Reads the device key and opens the database under the directory's lock,
// so that instances starting together on a new directory agree on one key.
// A key drawn now is written only once the database holds its check record:
// a first start cut short leaves a check record without a key file and
// without records, which the next start makes again, rather than a key
// without a database, which would look like a database that was emptied.
TEE_Result open_store(const std::string &dir) {
  const int lock = storage_dir_lock(dir);
  if (lock < 0) return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  bool found = false;
  TEE_Result res = device_key_read(dir, state.device_key, &found);
  if (res == TEE_SUCCESS && !found) TEE_GenerateRandom(state.device_key, sizeof state.device_key);
  if (res == TEE_SUCCESS) res = record_db_open(dir + "/storage.db", state.device_key, !found, &state.db);
  if (res == TEE_SUCCESS && !found) res = device_key_write(dir, state.device_key);
  close(lock);
  return res;
}

}  // namespace

extern "C" {

TEE_Result TA_CreateEntryPoint(void) {
  // Whatever SQLite or this TA creates is for this user alone.
  umask(077);
  state.max_object = storage_max_object_from_env();
  state.owner_records = storage_owner_records_from_env();
  state.owner_bytes = storage_owner_bytes_from_env();
  state.total_records = storage_total_records_from_env();
  state.total_bytes = storage_total_bytes_from_env();
  std::string dir;
  // Its files lie in a directory named by its UUID.
  TEE_Result res = storage_dir_prepare("d695037c-ac3d-4b47-aeeb-20ca766a2227", &dir);
  if (res == TEE_SUCCESS) res = open_store(dir);
  if (res != TEE_SUCCESS) {
    record_db_close(state.db);
    state.db = nullptr;
    OPENSSL_cleanse(state.device_key, sizeof state.device_key);
    EMSG("storage TA cannot start: 0x%x", res);
    return res;
  }
  IMSG(
      "storage TA ready in %s, objects up to %u bytes, %llu records and %llu bytes for each owner, %llu records "
      "and %llu bytes in all",
      dir.c_str(), state.max_object, static_cast<unsigned long long>(state.owner_records),
      static_cast<unsigned long long>(state.owner_bytes), static_cast<unsigned long long>(state.total_records),
      static_cast<unsigned long long>(state.total_bytes));
  return TEE_SUCCESS;
}

void TA_DestroyEntryPoint(void) {
  record_db_close(state.db);
  state.db = nullptr;
  OPENSSL_cleanse(state.device_key, sizeof state.device_key);
  IMSG("storage TA closed");
}

TEE_Result TA_OpenSessionEntryPoint(uint32_t, TEE_Param[TEE_NUM_PARAMS], void **) { return TEE_SUCCESS; }

void TA_CloseSessionEntryPoint(void *) {}

TEE_Result TA_InvokeCommandEntryPoint(void *, uint32_t commandID, uint32_t paramTypes,
                                      TEE_Param params[TEE_NUM_PARAMS]) {
  // Every request has P3 as its status value; a request whose P3 is not a
  // value output is refused by its handler before P3 would be written.
  if (TEE_PARAM_TYPE_GET(paramTypes, 3) == TEE_PARAM_TYPE_VALUE_OUTPUT) params[3].value.a = 0;
  for (const command_entry &c : kCommands) {
    if (c.id == commandID) return c.handler(state, paramTypes, params);
  }
  EMSG("command 0x%x is not supported", commandID);
  return TEE_ERROR_NOT_SUPPORTED;
}

}  // extern "C"
