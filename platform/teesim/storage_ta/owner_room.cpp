// The per-owner limits, so that one program cannot fill the store for
// everyone, and the store's own, which every owner shares.
#include "commands.h"

namespace {

// TEE_SUCCESS when whose usage, one more record of content_size bytes added,
// stays within records and bytes.
TEE_Result within(const char *command, const char *whose, const owner_usage &used, uint64_t records, uint64_t bytes,
                  uint32_t content_size) {
  if (used.records + 1 > records) {
    EMSG("%s: %s holds %llu records, its limit", command, whose, static_cast<unsigned long long>(used.records));
    return TEE_ERROR_STORAGE_NO_SPACE;
  }
  if (used.content_bytes + content_size > bytes) {
    EMSG("%s: %s holds %llu bytes; %u more would pass its limit of %llu", command, whose,
         static_cast<unsigned long long>(used.content_bytes), content_size, static_cast<unsigned long long>(bytes));
    return TEE_ERROR_STORAGE_NO_SPACE;
  }
  return TEE_SUCCESS;
}

}  // namespace

TEE_Result check_owner_room(storage_state &st, const char *command, const uint8_t *owner, uint32_t content_size) {
  owner_usage used{};
  TEE_Result res = record_db_owner_usage(st.db, owner, &used);
  if (res == TEE_SUCCESS) res = within(command, "the owner", used, st.owner_records, st.owner_bytes, content_size);
  if (res == TEE_SUCCESS) res = record_db_total_usage(st.db, &used);
  if (res == TEE_SUCCESS) res = within(command, "the store", used, st.total_records, st.total_bytes, content_size);
  return res;
}
