// The per-owner limits: one program cannot fill the store for everyone.
#include "commands.h"

TEE_Result check_owner_room(storage_state &st, const char *command, const uint8_t *owner, uint32_t content_size) {
  owner_usage used{};
  const TEE_Result res = record_db_owner_usage(st.db, owner, &used);
  if (res != TEE_SUCCESS) return res;
  if (used.records + 1 > st.owner_records) {
    EMSG("%s: the owner holds %llu records, its limit", command, static_cast<unsigned long long>(used.records));
    return TEE_ERROR_STORAGE_NO_SPACE;
  }
  if (used.content_bytes + content_size > st.owner_bytes) {
    EMSG("%s: the owner holds %llu bytes; %u more would pass its limit of %llu", command,
         static_cast<unsigned long long>(used.content_bytes), content_size,
         static_cast<unsigned long long>(st.owner_bytes));
    return TEE_ERROR_STORAGE_NO_SPACE;
  }
  return TEE_SUCCESS;
}
