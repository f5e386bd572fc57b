// ta_instance.h - one running TA instance: its process, the connection to
// it, and the properties it announced.
#ifndef TEESIMD_TA_INSTANCE_H
#define TEESIMD_TA_INSTANCE_H

#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arrival_order_lock.h"
#include "ta_process.h"
#include "wiped_bytes.h"

namespace teesimd {

struct ta_instance {
  uint8_t uuid[16];
  std::string name;    // the UUID as text, for the log
  std::string path;    // the binary it runs
  ta_process process;  // its process and the connection to it
  uint32_t flags = 0;  // TA_FLAG_* bits it announced
  uint32_t data_size = 0;
  uint32_t stack_size = 0;
  int sessions = 0;  // guarded by the registry's lock

  // One request at a time, in their order of arrival from every session;
  // guards process.
  arrival_order_lock call_lock;
  std::atomic<bool> dead{false};

  ta_instance() = default;
  ta_instance(const ta_instance &) = delete;
  ta_instance &operator=(const ta_instance &) = delete;
  ~ta_instance();
};

// How long a TA may take to create its instance or to answer one request
// (open-session, command, close) before it is taken for dead: killed, its
// sessions answering TEEC_ERROR_TARGET_DEAD, the next session starting a
// fresh instance. Generous, for real work such as a storage TA's writes to
// a slow disk; < 0: no bound (a TA stepped through in a debugger). Set
// before the first session.
constexpr int kDefaultTaTimeoutMs = 30000;
void set_ta_timeout(int timeout_ms);

struct start_result {
  std::shared_ptr<ta_instance> instance;  // null on failure
  uint32_t result;                        // TEEC result when instance is null
  uint32_t origin;
};

// Creates an instance of <ta_dir>/<uuid>.ta in the process kept ready for
// it (or, with none ready, in one started now): reads its announcement, has
// it run TA_CreateEntryPoint and reads the result. When instances of this
// TA end with their sessions and none is left ready or on its way, one is
// made ready for the next instance at once; the others wait until this
// instance has ended, so that their starts do not compete with its session.
// Failures: the binary is missing (ITEM_NOT_FOUND), is not a TA or
// announces another UUID (BAD_FORMAT, also when it does not announce itself
// within 10 s), dies or is not created within the TA bound (TARGET_DEAD, the
// process killed), all origin TEE; a failed TA_CreateEntryPoint gives its
// result, origin TRUSTED_APP. Holds no lock of the sessions meanwhile.
start_result start_instance(const std::string &ta_dir, const uint8_t uuid[16]);

// Sends one request, its payload gathered from n parts, and reads the
// answer: its result word into *result, the rest (the answer's parameters)
// into *params; the channel is wiped of both once the answer is out; under call_lock. False when the instance is or
// becomes dead: its process died, broke the protocol or did not answer within the TA bound, and is killed.
bool call_instance(ta_instance &inst, uint16_t kind, const iovec *parts, size_t n, uint32_t *result,
                   teesim::wiped_bytes *params);

// True when the instance looks alive: not marked dead, and, when no request
// is in flight, its connection is neither closed nor holding stray bytes.
bool instance_alive(ta_instance &inst);

// Ends the instance: half-closes the connection, so that the TA process
// closes its sessions and calls TA_DestroyEntryPoint, waits for that (a few
// seconds at most, then kills it) and leaves the process to the reaper.
// Once the process is reaped, for a TA whose instances end with their
// sessions, makes processes ready for the next ones (ready_pool.h).
void end_instance(ta_instance &inst);

}  // namespace teesimd

#endif
