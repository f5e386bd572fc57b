/*
 * sqlite_steps.h - what every SQLite store of teesim's TA side shares: how
 * a SQLite failure becomes a TEE result, and how a write draws on the
 * reserve (storage_reserve.h) when the file system is full.
 */
#ifndef SQLITE_STEPS_H
#define SQLITE_STEPS_H

#include <sqlite3.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include <functional>

#include "storage_reserve.h"

/* SQLite's corruption codes give TEE_ERROR_CORRUPT_OBJECT, a full disk
 * TEE_ERROR_STORAGE_NO_SPACE, anything else TEE_ERROR_STORAGE_NOT_AVAILABLE;
 * a trace line names what failed and SQLite's reason (conn may be NULL). */
TEE_Result sqlite_failure(sqlite3 *conn, int rc, const char *what);

/* Runs attempt, which returns a SQLite result and leaves nothing of itself
 * behind when it fails (a statement SQLite rolled back, a transaction it
 * rolled back itself). While it fails with the disk full and the reserve
 * holds more than floor chunks, one chunk is given back and attempt runs
 * again. When the reserve was drawn on, the WAL of conn is then checkpointed
 * and truncated, so the room its growth took returns, and the reserve is
 * filled up again as far as the file system allows. Returns attempt's last
 * result. */
int sqlite_with_reserve(sqlite3 *conn, storage_reserve *reserve, uint32_t floor, const std::function<int()> &attempt);

#endif /* SQLITE_STEPS_H */
