/*
 * record_db_parts.h - what the source files of the storage database share:
 * the connection with its prepared statements, how a SQLite failure becomes
 * a TEE result, and what a lookup that finds nothing answers. The handlers
 * use record_db.h alone.
 */
#ifndef RECORD_DB_PARTS_H
#define RECORD_DB_PARTS_H

#include <sqlite3.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include <set>
#include <string>

#include "record_db.h"
#include "record_index.h"
#include "storage_reserve.h"

struct record_db {
  sqlite3 *conn;
  sqlite3_stmt *insert;
  sqlite3_stmt *find;
  sqlite3_stmt *remove;
  sqlite3_stmt *usage;
  sqlite3_stmt *total_usage;
  sqlite3_stmt *index_digest;
  sqlite3_stmt *owner_names;
  sqlite3_stmt *owner_rows_scanned;
  uint8_t index_key[RECORD_MARK_SIZE];  // record_index.h
  // Owners whose rows were found to add up to their index digest since the
  // database was opened. This connection's own changes keep them adding
  // up, so each owner's rows are read for a miss once, not at every miss.
  std::set<std::string> owners_checked;
  storage_reserve reserve;
  // The record the last removal took away: its insertion right after (the
  // second half of an update) may use the reserve too.
  std::string last_removed;
};

/* SQLite's corruption codes give TEE_ERROR_CORRUPT_OBJECT, a full disk
 * TEE_ERROR_STORAGE_NO_SPACE, anything else TEE_ERROR_STORAGE_NOT_AVAILABLE;
 * a trace line names what failed and SQLite's reason. */
TEE_Result record_db_failure(sqlite3 *conn, int rc, const char *what);

/* Makes a statement ready for its next use. */
void record_db_reset(sqlite3_stmt *stmt);

/* What a lookup that found no row for key answers (record_miss.cpp):
 * TEE_ERROR_ITEM_NOT_FOUND, or TEE_ERROR_CORRUPT_OBJECT when the owner's
 * index shows that the name was stored. */
TEE_Result record_db_judge_miss(record_db *db, const record_key &key);

#endif /* RECORD_DB_PARTS_H */
