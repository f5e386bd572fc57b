/*
 * device_key.h - the key that seals every record at rest: 32 random bytes
 * made at the TA's first start on this storage directory and kept in the
 * file device.key (mode 0600) beside the database.
 */
#ifndef DEVICE_KEY_H
#define DEVICE_KEY_H

#include <stdint.h>
#include "tee_ta_api.h"

#include <string>

#define DEVICE_KEY_SIZE 32u

/* Reads dir/device.key into key, or creates it (random bytes, written and
 * flushed under a temporary name, then linked into place so that a key
 * already present is never replaced). TEE_ERROR_STORAGE_NOT_AVAILABLE, with a
 * trace line, when the file cannot be made or is not exactly 32 bytes. */
TEE_Result device_key_load_or_create(const std::string &dir, uint8_t key[DEVICE_KEY_SIZE]);

#endif /* DEVICE_KEY_H */
