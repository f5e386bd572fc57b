/*
 * storage_reserve.h - room kept on the storage directory's file system so
 * that deletions still work when it is full.
 *
 * SQLite needs free blocks even to delete (the WAL grows before the
 * database file shrinks), so a file system filled by anyone would leave no
 * way to free space through the TA. The reserve is a file beside the
 * database holding real blocks, in chunks; when SQLite reports the disk
 * full during a deletion, one chunk is given back and the statement tried
 * again. It grows back as room returns.
 */
#ifndef STORAGE_RESERVE_H
#define STORAGE_RESERVE_H

#include <stdint.h>

#include <string>

/* Chunks of the reserve and their size: 8 deletions (or updates) on a full
 * file system before it runs dry. */
#define STORAGE_RESERVE_CHUNKS     8u
#define STORAGE_RESERVE_CHUNK_SIZE (64u * 1024u)

/* How far a write may draw on the reserve: the chunks it must leave. A
 * removal takes room only until the WAL is truncated after it, so it may
 * use every chunk; the replace of an update keeps its room, and must leave
 * enough for removals to go on; other writes never use the reserve. */
#define STORAGE_RESERVE_FLOOR_REMOVAL 0u
#define STORAGE_RESERVE_FLOOR_UPDATE  2u
#define STORAGE_RESERVE_FLOOR_NONE    STORAGE_RESERVE_CHUNKS

struct storage_reserve {
  int fd = -1;
  uint32_t chunks = 0; /* chunks held now */
};

/* Opens (creating, mode 0600) the reserve file at path and fills it up as
 * far as the file system allows. False, with a trace line naming the cause,
 * when the file cannot be opened. */
bool storage_reserve_open(const std::string &path, storage_reserve *r);

/* Gives one chunk back to the file system. False when none is left. */
bool storage_reserve_release(storage_reserve *r);

/* Takes back chunks up to the full reserve, as far as the file system
 * allows; nothing is reported when it is full. */
void storage_reserve_refill(storage_reserve *r);

void storage_reserve_close(storage_reserve *r);

#endif /* STORAGE_RESERVE_H */
