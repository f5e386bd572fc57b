// sessions.h - sessions and the instance policy of OP-TEE: which instance a
// new session goes to, when it is refused, when an instance ends.
//
// A single-instance TA has at most one live instance, shared by all its
// sessions; a single-instance TA that is not multi-session takes one session
// at a time (TEEC_ERROR_BUSY, origin TEE, for any other). Other TAs get one
// instance per session. An instance ends with its last session unless it is
// single-instance and kept alive; a dead instance is replaced by a fresh one
// at the next session.
#ifndef TEESIMD_SESSIONS_H
#define TEESIMD_SESSIONS_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "ta_instance.h"
#include "wire.h"
#include "wiped_bytes.h"

namespace teesimd {

// The client that sent a request: pid and uid as the kernel attached them
// to its bytes, and the executable the daemon confirmed for that pid.
struct client_peer {
  uint32_t pid;
  uint32_t uid;
  std::string path;  // its executable; empty when unreadable
};

// A request's parameters: decoded, and as the bytes they came in.
struct request_params {
  teesim::wire_params decoded;
  const uint8_t *bytes;
  size_t len;
};

struct ta_answer {
  uint32_t result;
  uint32_t origin;
  teesim::wiped_bytes params;  // wire-encoded answer parameters
};

// Limits: sessions on one instance, instances in all, and sessions one
// client process holds on one instance (a quarter of them, so that one
// process cannot take a shared TA such as the storage TA from every other).
// A process is the pid the kernel named for the opening request.
constexpr int kMaxSessionsPerInstance = 256;
constexpr size_t kMaxInstances = 128;
constexpr int kMaxSessionsPerClient = kMaxSessionsPerInstance / 4;

// Opens a session to the TA uuid in ta_dir with the login method login. On
// success *instance and *session name it. A session over either bound on
// one instance is TEEC_ERROR_BUSY, origin TEE, at once; a login method
// teesim does not provide (client_login.h) TEEC_ERROR_NOT_SUPPORTED, origin
// TEE. Every request of the session then carries the client identity of
// its login (login: the one it was opened with).
ta_answer open_session(const std::string &ta_dir, const uint8_t uuid[16], const client_peer &peer, uint32_t login,
                       const request_params &params, std::shared_ptr<ta_instance> *instance, uint32_t *session);

ta_answer invoke_session(const std::shared_ptr<ta_instance> &instance, uint32_t session, uint32_t command,
                         const client_peer &peer, uint32_t login, const request_params &params);

// Closes the session in its TA and ends the instance when policy says so.
void close_session(const std::shared_ptr<ta_instance> &instance, uint32_t session, const client_peer &peer,
                   uint32_t login);

// Ends every instance and every ready process, and returns once all their
// processes are reaped (the daemon is stopping).
void end_all_instances();

// Answer parameters that give the client back exactly what it sent.
teesim::wiped_bytes unchanged_params(const teesim::wire_params &sent);

}  // namespace teesimd

#endif
