// ready_pool.h - TA processes kept ready for each TA binary, started ahead
// of need, so that a new instance does not wait for a process to start.
//
// A ready process has announced itself and waits for the word to create its
// instance: until it is taken it is no instance at all (TA_CreateEntryPoint
// has not run, no session policy counts it). It is taken only while its
// binary is the one on disk; a stale one is let go. The oldest is taken
// first; one that has stopped or ended by then is dropped (killed) instead,
// so that no session is handed a process that cannot answer. Up to
// kReadyPerBinary are kept, so that sessions opened back to back find one
// ready while those after them still start (each start runs on a CPU of its
// own, beside the others).
#ifndef TEESIMD_READY_POOL_H
#define TEESIMD_READY_POOL_H

#include <stddef.h>

#include <string>

#include "ta_process.h"

namespace teesimd {

constexpr size_t kReadyPerBinary = 3;

// Takes a running ready process for path when it was started from binary,
// waiting for one that is on its way; false when there is none.
bool take_ready(const std::string &path, const binary_id &binary, ta_process *out);

// Starts ready processes for path in the background until `wanted` (at
// most kReadyPerBinary) are held or on their way, unless the pool has
// ended.
void prepare_ready(const std::string &path, size_t wanted);

// Lets every ready process go and prepares no more (the daemon is stopping).
void end_ready_pool();

}  // namespace teesimd

#endif
