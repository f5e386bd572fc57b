/*
 * store_schema.h - the storage database's tables, triggers and check
 * record, made at each opening once the database has been judged (what
 * record_db.h says of record_db_open): records; totals, the store's totals;
 * owner_index, each owner's index digest (record_index.h); store_check, the
 * check record.
 */
#ifndef STORE_SCHEMA_H
#define STORE_SCHEMA_H

#include <sqlite3.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include "record_seal.h"

/* In one transaction on conn (whose record_index functions are registered):
 * judges the database against check (the device key's check record; new_key:
 * the key was drawn now), then makes the schema, and the check record where
 * it is to be made. TEE_ERROR_CORRUPT_OBJECT, with a trace line, when the
 * database cannot be this key's store, with nothing written. */
TEE_Result store_schema_prepare(sqlite3 *conn, const uint8_t check[RECORD_DERIVED_SIZE], bool new_key);

#endif /* STORE_SCHEMA_H */
