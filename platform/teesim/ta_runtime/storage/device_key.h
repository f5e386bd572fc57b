/*
 * device_key.h - the key that seals stored data at rest: 32 random bytes
 * drawn at the first start on a storage directory and kept in the file
 * device.key (mode 0600) in that directory. Callers read and write it under
 * the directory's lock (storage_dir.h).
 */
#ifndef DEVICE_KEY_H
#define DEVICE_KEY_H

#include <stdint.h>
#include "tee_ta_api.h"

#include <string>

#define DEVICE_KEY_SIZE 32u

/* Reads dir/device.key into key: TEE_SUCCESS with *found set, or with
 * *found false (key untouched) when there is no such file;
 * TEE_ERROR_STORAGE_NOT_AVAILABLE, with a trace line, when the file is not
 * exactly 32 bytes or cannot be read. */
TEE_Result device_key_read(const std::string &dir, uint8_t key[DEVICE_KEY_SIZE], bool *found);

/* Makes dir/device.key hold key: written and flushed under a temporary
 * name, then linked into place, so that a key already present is never
 * replaced (TEE_ERROR_STORAGE_NOT_AVAILABLE, with a trace line, then and on
 * any other failure). */
TEE_Result device_key_write(const std::string &dir, const uint8_t key[DEVICE_KEY_SIZE]);

#endif /* DEVICE_KEY_H */
