// test_support.h - what teesim's tests share: TA identities, a session that
// closes itself, and the daemon's log.
#ifndef TEESIM_TEST_SUPPORT_H
#define TEESIM_TEST_SUPPORT_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <tee_client_api.h>

#include "echo_ta.h"

namespace teesim_test {

inline const TEEC_UUID kSingleTa = ECHO_TA_SINGLE_UUID;
inline const TEEC_UUID kMultiTa = ECHO_TA_MULTI_UUID;
inline const TEEC_UUID kFailingTa = ECHO_TA_FAILING_UUID;

// 16 canonical UUID bytes as the text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string uuid_text(const uint8_t bytes[16]);

// A context and a session to one TA, opened with the login method login;
// result and origin of the opening are kept, the session closes with the
// object.
class session {
 public:
  explicit session(const TEEC_UUID &uuid, TEEC_Operation *op = nullptr, uint32_t login = TEEC_LOGIN_PUBLIC);
  ~session();
  session(const session &) = delete;
  session &operator=(const session &) = delete;

  bool open() const { return open_; }
  TEEC_Result open_result() const { return open_result_; }
  uint32_t open_origin() const { return open_origin_; }
  TEEC_Session *get() { return &sess_; }
  // Invokes command; *origin receives the origin when given.
  TEEC_Result invoke(uint32_t command, TEEC_Operation *op, uint32_t *origin = nullptr);
  // ECHO_CMD_IDENTITY: the client identity the TA sees, as login, the UUID
  // in canonical text and the property's text.
  TEEC_Result identity(uint32_t *login, std::string *uuid, std::string *text);
  // ECHO_CMD_COUNT: the commands this instance has seen.
  uint32_t count();
  // ECHO_CMD_PANIC with code: the TA panics inside the command.
  TEEC_Result panic(uint32_t code, uint32_t *origin = nullptr);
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
// True when this process may look into pid's descriptors, memory maps and
// system call (/proc/<pid>/fd, smaps, syscall). teesimd and its TA processes
// are not dumpable, so only a process with CAP_SYS_PTRACE (root) may; a test
// that looks there skips otherwise, saying kNeedsToLookInside.
bool may_look_into(long pid);
inline constexpr char kNeedsToLookInside[] =
    "needs CAP_SYS_PTRACE (root): /proc shows what is inside teesimd and its TA processes, which are not "
    "dumpable, to such a process alone";
// The file name of a TA's binary, "<uuid>.ta".
std::string ta_binary_name(const TEEC_UUID &uuid);
// The daemon's children running the TA's binary, zombies aside.
std::vector<long> live_processes_of(long daemon, const TEEC_UUID &ta);
// True when pid sleeps in a read of its connection to the daemon (fd 3):
// it has started and announced itself, and waits for the daemon's word.
bool waits_on_its_connection(long pid);
// The processes the daemon keeps ready for each TA it has served
// (docs/teesim.md).
constexpr size_t kReadyPerTa = 3;
// The processes ready for ta, once all of them wait for their word; empty
// if they did not come.
std::set<long> ready_processes(long daemon, const TEEC_UUID &ta);

// The pids the daemon's "started" lines name from line `from` on
// (TEESIM_LOG), oldest first.
std::vector<long> started_pids(size_t from);

// A daemon of a test's own: args (teesimd's path first, then its options)
// run in the foreground as this process's child. Returns its pid once it
// accepts connections on socket, -1 when it ended first or did not within
// a minute.
pid_t start_daemon(const std::vector<std::string> &args, const std::string &socket);
// True when something accepts connections on the socket at path.
bool accepts(const std::string &path);

// Polls ready every millisecond until it holds, for at most ten seconds;
// returns its last answer.
bool wait_until(const std::function<bool()> &ready);

// Places in pid's readable memory that hold needle, which the caller keeps
// inverted (each byte complemented), so that only the secret itself is
// found, never the caller's copy of what it looks for; -1 when that memory
// cannot be read (only root reads teesimd's and its TA processes').
// Mappings of more than 1 GiB (reserved address space) are not read.
long occurrences_in_memory(pid_t pid, const uint8_t *needle, size_t needle_size);
// occurrences_in_memory once pid has had time to finish what it was doing:
// a process answers first and releases its buffers just after, so a search
// right after an answer may find one about to be wiped. A copy left behind
// stays: tries again for up to two seconds while anything is found.
long occurrences_settled(pid_t pid, const uint8_t *needle, size_t needle_size);

// n bytes of a fixed pseudo-random sequence chosen by seed.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed);

// The daemon's log, whole, as lines (TEESIM_LOG).
std::vector<std::string> log_lines();
// How many log lines match pattern (an ECMAScript regex) as a whole.
size_t count_matching(const std::string &pattern);

}  // namespace teesim_test

#endif
