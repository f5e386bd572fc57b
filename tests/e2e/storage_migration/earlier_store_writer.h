// The earlier storage TA's store, written as that TA wrote it: the
// directory <storage dir>/d695037c-ac3d-4b47-aeeb-20ca766a2227 (0700) with
// device.key (32 bytes, 0600) and storage.db, whose records table holds one
// row per record, its content sealed with AES-256-GCM under the key, with
// "vorlu.storage.v1" | kind | owner | identifier length | identifier |
// type | perm as associated data.
#ifndef STORAGE_MIGRATION_EARLIER_STORE_WRITER_H
#define STORAGE_MIGRATION_EARLIER_STORE_WRITER_H

#include <string>
#include <vector>

#include "oracle.h"

struct EarlierRecord {
  int kind;  // 1 an object, 2 a held key (private key | public key, 96 bytes)
  Digest owner;
  std::string ident;
  uint32_t type;
  uint32_t perm;
  Bytes content;
  bool damaged;  // its sealed bytes changed after sealing
};

// Writes the store of records into storage_dir; false on any failure.
bool write_earlier_store(const std::string &storage_dir, const std::vector<EarlierRecord> &records);

#endif
