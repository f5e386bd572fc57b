/*
 * object_store.h - the persistent objects of one TA (by UUID), below the
 * GlobalPlatform trusted storage functions: one SQLite database per TA in
 * the directory "trusted-storage" of the daemon's storage directory, beside
 * the device key that every TA's objects are sealed under.
 *
 * Each object is one row: its identifier (0 to TEE_OBJECT_ID_MAX_LEN bytes)
 * and its data sealed with AES-256-GCM (sealed_bytes.h), the TA's UUID and
 * the identifier bound as associated data, so a row moved to another
 * identifier or another TA's database fails to open. Every function is one
 * transaction (WAL, synchronous FULL): when it returns, the change is on
 * disk or nothing changed, whenever the process is killed. A full file
 * system still lets objects be removed and replaced (the reserve,
 * storage_reserve.h).
 *
 * Results: TEE_ERROR_ITEM_NOT_FOUND for no such object;
 * TEE_ERROR_CORRUPT_OBJECT for an object whose row fails authentication or
 * has the wrong shape, or whose row the index (object_index.h) shows was
 * removed or renamed in the file (with a trace line naming the TA, not the
 * identifier); TEE_ERROR_STORAGE_NO_SPACE when the disk is full; what
 * sqlite_steps.h gives for other database failures.
 *
 * Several processes may hold the store of one TA (instances of a TA that is
 * not single-instance): SQLite serialises their transactions.
 *
 * teesim code that brings objects of a TA in from elsewhere (a migration
 * of an older store) opens the TA's store with object_store_open and writes
 * each object with object_store_write, OBJECT_STORE_NEW, as the TA would
 * have stored it.
 */
#ifndef OBJECT_STORE_H
#define OBJECT_STORE_H

#include <stddef.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include <string>
#include <vector>

/* Largest data of one object. Larger writes are TEE_ERROR_STORAGE_NO_SPACE. */
#define OBJECT_STORE_MAX_DATA (4u * 1024u * 1024u)

struct object_store;

/* Opens (creating them as needed) the trusted-storage directory, its device
 * key and the database of TA ta. TEE_ERROR_STORAGE_NOT_AVAILABLE, with a
 * trace line, when the storage directory is not set or cannot be used. */
TEE_Result object_store_open(const TEE_UUID &ta, object_store **out);

/* Closes the store; NULL does nothing. */
void object_store_close(object_store *store);

/* The object named id: its data into *data. */
TEE_Result object_store_read(object_store *store, const std::string &id, std::vector<uint8_t> *data);

/* How object_store_write treats an object that exists already. */
enum object_store_mode {
  OBJECT_STORE_NEW,     /* TEE_ERROR_ACCESS_CONFLICT, nothing changed */
  OBJECT_STORE_REPLACE, /* replaced in the same transaction */
};
/* Makes id hold the len bytes at data. */
TEE_Result object_store_write(object_store *store, const std::string &id, const uint8_t *data, size_t len,
                              object_store_mode mode);

/* Reads the object id, lets change alter its data (returning anything but
 * TEE_SUCCESS leaves the object as it was, and is returned) and writes the
 * result back, all in one transaction: no other process changes the object
 * in between. */
TEE_Result object_store_change(object_store *store, const std::string &id,
                               TEE_Result (*change)(std::vector<uint8_t> *data, void *arg), void *arg);

/* Removes id. */
TEE_Result object_store_remove(object_store *store, const std::string &id);

/* Gives the object from the identifier to, with its data unchanged.
 * TEE_ERROR_ACCESS_CONFLICT, nothing changed, when to exists. */
TEE_Result object_store_rename(object_store *store, const std::string &from, const std::string &to);

/* The identifiers of every object and the size of its data, in identifier
 * order. */
struct object_store_entry {
  std::string id;
  size_t data_size;
};
TEE_Result object_store_list(object_store *store, std::vector<object_store_entry> *out);

#endif /* OBJECT_STORE_H */
