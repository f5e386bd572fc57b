#include "sqlite_steps.h"

TEE_Result sqlite_failure(sqlite3 *conn, int rc, const char *what) {
  EMSG("database %s failed: %s", what, conn != nullptr ? sqlite3_errmsg(conn) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TEE_ERROR_CORRUPT_OBJECT;
    case SQLITE_FULL: return TEE_ERROR_STORAGE_NO_SPACE;
    default: return TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
}

int sqlite_with_reserve(sqlite3 *conn, storage_reserve *reserve, uint32_t floor, const std::function<int()> &attempt) {
  int rc = attempt();
  bool used_reserve = false;
  while ((rc & 0xff) == SQLITE_FULL && reserve->chunks > floor && storage_reserve_release(reserve)) {
    IMSG("the disk is full: %u chunks of the storage reserve left", reserve->chunks);
    used_reserve = true;
    rc = attempt();
  }
  if (used_reserve) {
    sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    storage_reserve_refill(reserve);
  }
  return rc;
}
