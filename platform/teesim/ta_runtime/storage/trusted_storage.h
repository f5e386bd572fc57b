/*
 * trusted_storage.h - what the GlobalPlatform trusted storage functions of
 * teesim share: the open object handles of this TA process, the store of
 * the running TA (object_store.h) and the panics the API prescribes.
 *
 * A handle is valid from the function that opened it to TEE_CloseObject or
 * TEE_CloseAndDeletePersistentObject1; any other value given as a handle
 * (but TEE_HANDLE_NULL where the API allows it) panics the TA, as GP
 * specifies. The sharing rules of the data flags are kept among the
 * handles of this process, that is of one TA instance.
 */
#ifndef TRUSTED_STORAGE_H
#define TRUSTED_STORAGE_H

#include <stddef.h>
#include <stdint.h>
#include "tee_ta_api.h"

#include <string>
#include <vector>

#include "object_store.h"

struct __TEE_ObjectHandle {
  std::string id;
  uint32_t flags;  /* the TEE_DATA_FLAG_ACCESS_* and _SHARE_* it was opened with */
  size_t position; /* the data position */
};

/* The data flags a handle may be opened with. */
#define TRUSTED_STORAGE_HANDLE_FLAGS                                                          \
  (TEE_DATA_FLAG_ACCESS_READ | TEE_DATA_FLAG_ACCESS_WRITE | TEE_DATA_FLAG_ACCESS_WRITE_META | \
   TEE_DATA_FLAG_SHARE_READ | TEE_DATA_FLAG_SHARE_WRITE)

/* The information of a persistent data object: its data size, a data
 * position and the handle's data flags. */
void trusted_storage_info(size_t data_size, size_t position, uint32_t flags, TEE_ObjectInfo *info);

/* Writes a trace line saying why, then panics with TEE_ERROR_BAD_PARAMETERS. */
[[noreturn]] void trusted_storage_panic(const char *function, const char *why);

/* The store of the running TA, opened at its first use. A failure is
 * returned (and tried again at the next call). */
TEE_Result trusted_storage_store(object_store **out);

/* Panics unless h is an open handle, or allow_null and h is
 * TEE_HANDLE_NULL; true when h is an open handle. */
bool trusted_storage_check(TEE_ObjectHandle h, bool allow_null, const char *function);

/* TEE_ERROR_ACCESS_CONFLICT when a handle opened with flags on id would
 * break the sharing rules with the handles open on it; TEE_SUCCESS
 * otherwise. With exclusive, any handle open on id is a conflict. */
TEE_Result trusted_storage_may_open(const std::string &id, uint32_t flags, bool exclusive);

/* A new open handle on id; the caller checked trusted_storage_may_open. */
TEE_ObjectHandle trusted_storage_add(const std::string &id, uint32_t flags);

/* Forgets and frees an open handle. */
void trusted_storage_drop(TEE_ObjectHandle h);

/* What a function given an open handle answers for res of the store:
 * TEE_ERROR_ITEM_NOT_FOUND (the row is gone) becomes
 * TEE_ERROR_CORRUPT_OBJECT, with a trace line. */
TEE_Result trusted_storage_opened(TEE_Result res);

/* The data of the object h is open on, into *data. */
TEE_Result trusted_storage_data(TEE_ObjectHandle h, std::vector<uint8_t> *data);

/* The identifier at p (len bytes) after the API's checks on it: panics when
 * p is NULL with a length, or len exceeds TEE_OBJECT_ID_MAX_LEN. */
std::string trusted_storage_id(const void *p, size_t len, const char *function);

#endif /* TRUSTED_STORAGE_H */
