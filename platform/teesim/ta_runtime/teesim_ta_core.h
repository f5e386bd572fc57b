/*
 * teesim_ta_core.h - the state behind teesim's TEE Internal Core API
 * functions, and the hooks through which the TA runtime (and in-process
 * tests of TA code) set it. A TA never calls these itself.
 *
 * Not thread-safe: a TA instance runs one entry point at a time.
 */
#ifndef TEESIM_TA_CORE_H
#define TEESIM_TA_CORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Inside the guard: the TA-side headers have none of their own. */
#include <user_ta_header.h>

/* Default heap size when TEE_Malloc runs before any teesim_heap_init. */
#define TEESIM_DEFAULT_DATA_SIZE 32768u

/* Exit status of a TA process after TEE_Panic (EX_SOFTWARE). */
#define TEESIM_PANIC_EXIT_STATUS 70

/* (Re)creates the heap arena with exactly data_size usable bytes; every
 * earlier block is forgotten. Blocks are 16-byte aligned and their
 * bookkeeping lives outside the arena, so one block of data_size bytes
 * fits. Panics if the memory cannot be mapped. */
void teesim_heap_init(size_t data_size);

/* Number of TEE_Malloc blocks not yet released. */
size_t teesim_heap_live_blocks(void);

/* The current TA's property table (TEE_PROPSET_CURRENT_TA). The table is
 * not copied and must outlive its use; count 0 empties it. */
void teesim_set_ta_properties(const struct user_ta_property *props, size_t count);

/* The peer the daemon saw for the current request (TEE_PROPSET_CURRENT_CLIENT:
 * "teesim.client.pid", "teesim.client.uid", "teesim.client.path"). path is
 * copied, cut at 4095 bytes; NULL reads as "". */
void teesim_set_current_client(uint32_t pid, uint32_t uid, const char *path);

/* The UUID of the TA this process runs (TEE_PROPSET_CURRENT_TA
 * "gpd.ta.appID" of the kit; here it names the TA's trusted storage).
 * Copied; NULL forgets it. teesim_current_ta_uuid: false, *uuid untouched,
 * when none is set. */
void teesim_set_ta_uuid(const TEE_UUID *uuid);
bool teesim_current_ta_uuid(TEE_UUID *uuid);

/* Closes the trusted storage of the TA (its store and every object handle
 * still open), so that the next storage function opens it
 * anew, after a change of TA UUID or storage directory. */
void teesim_storage_close(void);

/* The client identity of the current request's session
 * (TEE_PROPSET_CURRENT_CLIENT "gpd.client.identity"): the login method and
 * the UUID the daemon derived for it. Copied; NULL reads as
 * TEE_LOGIN_PUBLIC with the nil UUID. */
void teesim_set_client_identity(const TEE_Identity *identity);

/* Runs the path of a trace line once without writing one: the kept level
 * and the log's settings read, the formatting code mapped in. A process
 * kept ready calls it before it waits, so that its instance's first line
 * (often in TA_CreateEntryPoint) does not wait on that. */
void teesim_trace_prepare(void);

/* The daemon's storage directory (TEE_PROPSET_TEE_IMPLEMENTATION
 * "teesim.storage.dir"). Copied, cut at 4095 bytes; NULL removes it. */
void teesim_set_storage_dir(const char *dir);

/* Called by the TA runtime once the instance is asked for, just before
 * TA_CreateEntryPoint. A TA binary of teesim may define it, in a library of
 * teesim's side given to teesim_add_ta, to prepare its instance as a trusted
 * OS would have it prepared (the storage TA: its limits from the daemon's
 * environment, its earlier store carried into trusted storage). The
 * runtime's own (weak) definition does nothing. */
void teesim_prepare_instance(void);

#ifdef __cplusplus
}
#endif

#endif /* TEESIM_TA_CORE_H */
