// test_support.h - what teesim's tests share: TA identities, a session that
// closes itself, and the daemon's log.
#ifndef TEESIM_TEST_SUPPORT_H
#define TEESIM_TEST_SUPPORT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <tee_client_api.h>

#include "echo_ta.h"

namespace teesim_test {

inline const TEEC_UUID kSingleTa = ECHO_TA_SINGLE_UUID;
inline const TEEC_UUID kMultiTa = ECHO_TA_MULTI_UUID;
inline const TEEC_UUID kFailingTa = ECHO_TA_FAILING_UUID;

// A context and a session to one TA; result and origin of the opening are
// kept, the session closes with the object.
class session {
 public:
  explicit session(const TEEC_UUID &uuid, TEEC_Operation *op = nullptr);
  ~session();
  session(const session &) = delete;
  session &operator=(const session &) = delete;

  bool open() const { return open_; }
  TEEC_Result open_result() const { return open_result_; }
  uint32_t open_origin() const { return open_origin_; }
  TEEC_Session *get() { return &sess_; }
  // Invokes command; *origin receives the origin when given.
  TEEC_Result invoke(uint32_t command, TEEC_Operation *op, uint32_t *origin = nullptr);
  // ECHO_CMD_COUNT: the commands this instance has seen.
  uint32_t count();
  void close();

 private:
  TEEC_Context ctx_{};
  TEEC_Session sess_{};
  bool context_ = false;
  bool open_ = false;
  TEEC_Result open_result_ = 0;
  uint32_t open_origin_ = 0;
};

// The protocol version of the frames a test writes itself.
constexpr uint16_t kProtocolVersion = 3;

// A socket connected to the daemon (TEESIM_SOCKET) for frames a test writes
// itself, the daemon's opening challenge answered from this process as
// libteec answers it; -1 on failure.
int connect_to_daemon();

// Processes, as /proc shows them: the children of every thread of pid
// (zombies included); the daemon teesim-run started beside this program;
// the name of a process's executable ("" when unreadable, as for a zombie);
// its state letter ('R', 'S', 'Z', ...; 0 when gone); its open descriptors.
std::vector<long> children_of(long pid);
long daemon_pid();
std::string executable_name(long pid);
char process_state(long pid);
size_t open_descriptors(long pid);
// The file name of a TA's binary, "<uuid>.ta".
std::string ta_binary_name(const TEEC_UUID &uuid);

// Polls ready every millisecond until it holds, for at most ten seconds;
// returns its last answer.
bool wait_until(const std::function<bool()> &ready);

// The daemon's log, whole, as lines (TEESIM_LOG).
std::vector<std::string> log_lines();
// How many log lines match pattern (an ECMAScript regex) as a whole.
size_t count_matching(const std::string &pattern);

}  // namespace teesim_test

#endif
