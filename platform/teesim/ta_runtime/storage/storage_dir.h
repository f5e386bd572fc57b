/*
 * storage_dir.h - where TA-side storage keeps its files: a directory of its
 * own, mode 0700, inside the storage directory the daemon names
 * (teesim.storage.dir of the TEE implementation property set).
 */
#ifndef STORAGE_DIR_H
#define STORAGE_DIR_H

#include "tee_ta_api.h"

#include <string>

/* Creates (if needed) and returns in *dir "<storage dir>/<name>", a real
 * directory (not a link) of this user with mode 0700. The storage directory
 * itself is created 0700 when missing. TEE_ERROR_STORAGE_NOT_AVAILABLE, with
 * a trace line, when the property is missing or a directory cannot be made
 * safe. */
TEE_Result storage_dir_prepare(const char *name, std::string *dir);

/* Waits for the exclusive lock of dir (flock) and returns the descriptor
 * that holds it, for the caller to close; -1, with a trace line, on failure.
 * Instances that start together on one directory open its files in turn. */
int storage_dir_lock(const std::string &dir);

#endif /* STORAGE_DIR_H */
