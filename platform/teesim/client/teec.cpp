// libteec for teesim: the TEE Client API over the daemon's Unix socket.
//
// Each context is one connection. Requests on one context are serialised (a
// lock per connection), so a context may be shared between threads; answers
// come back in request order. Parameters travel as operation_params.h
// says; shared memory is shared_memory.cpp's.
//
// A context that invokes a second time asks the daemon for an area of its
// own (a channel, channel.h; the daemon's client_area.h says whose requests
// travel there) and sends its invocations through it from then on, which
// costs no system call while the daemon is prompt. The area belongs to the
// process that asked for it: a child that inherited the context uses the
// socket.
//
// A frame may carry a client's secrets: every buffer that holds one is
// wiped when released (wiped_bytes.h), and the area once its answer is
// applied.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <vector>

#include <tee_client_api.h>

#include "channel.h"
#include "operation_params.h"
#include "socket_path.h"
#include "undumpable_window.h"
#include "wire.h"
#include "wiped_bytes.h"

static_assert(sizeof(TEEC_Context) + sizeof(TEEC_Session) <= 128, "a context and a session must fit in 128 bytes");

namespace {

using namespace teesim;

// Striped by descriptor: two contexts may share a stripe, which only
// serialises them further.
std::mutex g_connection_locks[64];

std::mutex &connection_lock(int fd) { return g_connection_locks[static_cast<unsigned>(fd) % 64]; }

void set_origin(uint32_t *origin, uint32_t value) {
  if (origin) *origin = value;
}

struct answer {
  uint32_t result;
  uint32_t origin;
  uint32_t session;
};

// Reads the payload of the frame whose header is head.
bool read_rest(int fd, const uint8_t head[kWireHeaderSize], uint16_t *kind, wiped_bytes *payload) {
  wire_header h;
  wire_decode_header(head, &h);
  if (wire_check_header(&h)) return false;
  *kind = h.kind;
  try {
    payload->resize(h.length);
  } catch (const std::bad_alloc &) {
    return false;  // nothing may cross the C boundary
  }
  return wire_read_full(fd, payload->data(), payload->size(), -1, nullptr);
}

// Reads one frame from the daemon.
bool read_frame(int fd, uint16_t *kind, wiped_bytes *payload) {
  uint8_t head[kWireHeaderSize];
  if (!wire_read_full(fd, head, sizeof head, -1, nullptr)) return false;
  return read_rest(fd, head, kind, payload);
}

// The daemon takes a request's identity from the process that sent it, and
// asks each process to prove it is still the program it read: it sends a
// nonce, and this process sends it back. That happens when the connection
// opens and again when another process (a child that inherited the
// context) sends on it.
bool answer_challenge(int fd, const wiped_bytes &nonce) {
  return nonce.size() == kWireNonceSize && wire_send(fd, kIdentity, nonce.data(), nonce.size());
}

// Set in TEEC_Context.flags once the challenge the daemon opens with has
// been answered. It is answered before the first request rather than in
// TEEC_InitializeContext, which so never waits for the daemon, and the
// first request then needs no second challenge.
constexpr uint32_t kOpeningAnswered = 1;

// How one attempt at a request ended: answered; failed (the connection);
// refused by a daemon that cannot take the connection (with its result).
enum class attempt { answered, failed, refused };

// Reads the frame a connection opens with: the challenge, answered here, or
// the daemon's refusal, whose result goes into *refusal.
attempt answer_opening(int fd, uint32_t *refusal) {
  uint16_t kind;
  wiped_bytes payload;
  if (!read_frame(fd, &kind, &payload)) return attempt::failed;
  if (kind == kRefused && payload.size() == sizeof *refusal) {
    memcpy(refusal, payload.data(), sizeof *refusal);
    return attempt::refused;
  }
  return kind == kChallenge && answer_challenge(fd, payload) ? attempt::answered : attempt::failed;
}

// One request: its fixed fields (at most a UUID and a word) and its
// parameters, sent from where they lie: memref bytes from the caller's
// buffers, with no copy into one payload.
struct request {
  uint8_t head[20];
  uint8_t scratch[kWireParamsScratch];
  iovec parts[1 + kWireParamsParts];
  size_t n = 0;
};

void make_request(request *rq, const uint8_t *head_bytes, size_t head_len, const uint32_t *words, size_t n_words,
                  const wire_params *params) {
  wire_writer w = wire_writer_make(rq->head, sizeof rq->head);
  wire_put_bytes(&w, head_bytes, head_len);
  for (size_t i = 0; i < n_words; ++i) wire_put_u32(&w, words[i]);
  rq->parts[0] = iovec{rq->head, w.len};
  rq->n = 1;
  if (params) rq->n += wire_params_parts(params, rq->scratch, rq->parts + 1);
}

// Sends one request and reads the payload of its answer.
bool read_answer(int fd, uint16_t kind, const request &rq, wiped_bytes *reply) {
  if (!wire_send_parts(fd, kind, rq.parts, rq.n)) return false;
  uint16_t got;
  while (read_frame(fd, &got, reply)) {
    if (got == kReply) return true;
    if (got != kChallenge || !answer_challenge(fd, *reply)) return false;
  }
  return false;
}

// Reads an answer's payload into *ans and applies its parameters to op.
// False when it is malformed or does not match what was sent.
bool take_answer(const uint8_t *payload, size_t len, const wire_params *sent, TEEC_Operation *op, answer *ans) {
  wire_reader r = wire_reader_make(payload, len);
  answer got{wire_get_u32(&r), wire_get_u32(&r), wire_get_u32(&r)};
  wire_params params;
  wire_get_params(&r, &params, true);
  if (!wire_reader_done(&r) || !apply_answer(op, sent, &params)) return false;
  *ans = got;
  return true;
}

// Set in TEEC_Context.flags: the context has invoked (the next invocation
// asks for an area); the daemon gave no area (none is asked for again).
constexpr uint32_t kInvoked = 2;
constexpr uint32_t kNoArea = 4;

// What TEEC_Context.area points to.
struct invocation_area {
  channel ch;
  pid_t owner;  // the process the daemon gave it to
};

// Waits until fd has input (or has ended).
bool wait_for_input(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  int pr;
  do {
    pr = poll(&pfd, 1, -1);
  } while (pr < 0 && errno == EINTR);
  return pr > 0;
}

// Asks the daemon for an area, under the connection's lock: *out is the
// area, or NULL when the daemon gives none. False when the connection
// failed. The descriptors are taken, and the memory's closed, inside an
// undumpable window (undumpable_window.h).
bool open_area(int fd, invocation_area **out) {
  *out = nullptr;
  if (!wire_send(fd, kOpenArea, nullptr, 0)) return false;
  for (;;) {
    if (!wait_for_input(fd)) return false;
    undumpable_window hidden;
    uint8_t head[kWireHeaderSize];
    int fds[kWireMaxFds];
    size_t n_fds = 0;
    uint16_t kind = 0;
    wiped_bytes payload;
    bool ok = wire_read_full_fds(fd, head, sizeof head, fds, &n_fds) && read_rest(fd, head, &kind, &payload);
    uint32_t result = TEEC_ERROR_GENERIC;
    if (ok && kind == kArea && payload.size() == sizeof result) memcpy(&result, payload.data(), sizeof result);
    if (result == TEEC_SUCCESS && n_fds == 2) {
      auto *a = static_cast<invocation_area *>(malloc(sizeof(invocation_area)));
      if (a && channel_attach(&a->ch, fds[1], fds[0])) {
        channel_keep_from_children(&a->ch);
        a->owner = getpid();
        *out = a;
        return true;
      }
      free(a);
      close(fds[1]);  // channel_attach closed the memory's descriptor
      return true;
    }
    for (size_t i = 0; i < n_fds; ++i) close(fds[i]);
    if (!ok) return false;
    if (kind == kArea) return payload.size() == sizeof result;
    if (kind != kChallenge || !answer_challenge(fd, payload)) return false;
  }
}

// One invocation through the area, its answer applied to op.
bool area_exchange(invocation_area *a, const request &rq, const wire_params *sent, TEEC_Operation *op, answer *ans) {
  wire_header h;
  bool ok = channel_send(&a->ch, kSideCaller, kInvoke, rq.parts, rq.n) &&
            channel_wait(&a->ch, kSideCaller, kTurnCaller, kTurnCaller, -1) == kTurnCaller &&
            channel_frame_header(&a->ch, &h) && h.kind == kReply &&
            take_answer(channel_frame(&a->ch) + kWireHeaderSize, h.length, sent, op, ans);
  // The daemon wiped the request once it had it out; the answer is wiped
  // here once applied.
  if (ok) channel_wipe(&a->ch, kWireHeaderSize + h.length);
  return ok;
}

// Tells a user that the socket they reached is not theirs: another user's
// daemon must not see their requests, nor they its objects. owner is the
// daemon's (or the socket file's) uid, or -1 when it cannot be learnt.
TEEC_Result refuse_foreign_socket(const char *path, long owner) {
  if (owner >= 0)
    fprintf(stderr,
            "libteec: the teesim socket %s belongs to uid %ld, not to you (uid %u): start your own "
            "teesimd, or set TEESIM_SOCKET to your daemon's socket\n",
            path, owner, static_cast<unsigned>(geteuid()));
  else
    fprintf(stderr, "libteec: the teesim socket %s is not yours: %s\n", path, strerror(EACCES));
  return TEEC_ERROR_ACCESS_DENIED;
}

// The uid of the process listening on fd's peer, or -1.
long peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? static_cast<long>(cred.uid) : -1;
}

// Connects to the daemon's socket into *fd. Fails with
// TEEC_ERROR_ITEM_NOT_FOUND when no daemon listens there, and with
// TEEC_ERROR_ACCESS_DENIED (after a line on stderr) when the socket is
// another user's.
TEEC_Result connect_to_daemon(int *fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!default_socket_path(addr.sun_path, sizeof addr.sun_path)) return TEEC_ERROR_ITEM_NOT_FOUND;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return TEEC_ERROR_OUT_OF_MEMORY;
  int rc;
  do {
    rc = connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    int err = errno;
    close(s);
    // No daemon is a machine without a TEE; a socket the kernel will not let
    // this user reach is someone else's daemon, and says so.
    if (err != EACCES && err != EPERM) return TEEC_ERROR_ITEM_NOT_FOUND;
    struct stat st;
    return refuse_foreign_socket(addr.sun_path, stat(addr.sun_path, &st) == 0 ? static_cast<long>(st.st_uid) : -1);
  }
  long owner = peer_uid(s);
  if (owner != static_cast<long>(geteuid())) {
    close(s);
    return refuse_foreign_socket(addr.sun_path, owner);
  }
  *fd = s;
  return TEEC_SUCCESS;
}

// Lets the context's area go: unmapped in the process that mapped it.
void drop_area(TEEC_Context *context) {
  auto *area = static_cast<invocation_area *>(context->area);
  if (!area) return;
  if (area->owner == getpid()) channel_unmap(&area->ch);  // a child never had the mapping
  close(area->ch.sock);
  free(area);
  context->area = nullptr;
}

// Gives the context a new connection, on the same descriptor number (its
// lock stays the same); connection lock held. False when none was made.
bool reconnect(TEEC_Context *context) {
  int fd;
  if (connect_to_daemon(&fd) != TEEC_SUCCESS) return false;
  bool moved = dup3(fd, context->fd, O_CLOEXEC) == context->fd;
  close(fd);
  if (!moved) return false;
  drop_area(context);
  context->flags = 0;
  return true;
}

// One attempt at a request on the context's connection, its answer
// applied to op; connection lock held. A refusal's result goes into *ans.
attempt exchange_once(TEEC_Context *context, uint16_t kind, const request &rq, const wire_params *sent,
                      TEEC_Operation *op, answer *ans) {
  const int fd = context->fd;
  uint32_t refusal = 0;
  if (!(context->flags & kOpeningAnswered)) {
    attempt opening = answer_opening(fd, &refusal);
    if (opening == attempt::refused) *ans = answer{refusal, TEEC_ORIGIN_TEE, 0};
    if (opening != attempt::answered) return opening;
    context->flags |= kOpeningAnswered;
  }
  bool ok = true;
  auto *area = static_cast<invocation_area *>(context->area);
  if (kind == kInvoke && !area && (context->flags & (kInvoked | kNoArea)) == kInvoked) {
    ok = open_area(fd, &area);
    context->area = area;
    if (!area) context->flags |= kNoArea;
  }
  if (kind == kInvoke) context->flags |= kInvoked;
  if (!ok) return attempt::failed;
  if (kind == kInvoke && area && area->owner == getpid()) {
    ok = area_exchange(area, rq, sent, op, ans);
  } else {
    wiped_bytes reply;
    ok = read_answer(fd, kind, rq, &reply) && take_answer(reply.data(), reply.size(), sent, op, ans);
  }
  return ok ? attempt::answered : attempt::failed;
}

// Sends one request and reads its answer under the connection's lock, and
// applies the answer's parameters to op. Transport failures give
// TEEC_ERROR_COMMUNICATION, origin COMMS; a daemon that cannot take the
// connection, the result it refuses with (TEEC_ERROR_BUSY), origin TEE.
//
// The daemon closes a connection that holds no session once it has been
// idle a while, and refuses one it cannot take: a context that holds no
// session connects again when its connection fails, and sends the request
// there once; nothing of it is lost. It connects again at its next call
// after a refusal, too.
void exchange(TEEC_Context *context, uint16_t kind, const request &rq, const wire_params *sent, TEEC_Operation *op,
              answer *ans) {
  *ans = answer{TEEC_ERROR_COMMUNICATION, TEEC_ORIGIN_COMMS, 0};
  std::lock_guard<std::mutex> lock(connection_lock(context->fd));
  attempt a = exchange_once(context, kind, rq, sent, op, ans);
  if (a != attempt::answered && context->sessions == 0 && reconnect(context))
    a = exchange_once(context, kind, rq, sent, op, ans);
  // A connection out of step would pair later answers with the wrong
  // requests: end it, so every later call fails cleanly.
  if (a == attempt::failed) {
    *ans = answer{TEEC_ERROR_COMMUNICATION, TEEC_ORIGIN_COMMS, 0};
    shutdown(context->fd, SHUT_RDWR);
  }
  // A session is closed for this process whatever the answer.
  if (kind == kCloseSession && context->sessions > 0) --context->sessions;
  if (a == attempt::answered && kind == kOpenSession && ans->result == TEEC_SUCCESS) ++context->sessions;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TEEC_Result TEEC_InitializeContext(const char *name, TEEC_Context *context) {
  if (!context) return TEEC_ERROR_BAD_PARAMETERS;
  context->fd = -1;
  context->flags = 0;
  context->area = nullptr;
  context->sessions = 0;
  if (name) return TEEC_ERROR_ITEM_NOT_FOUND;  // only the default TEE exists
  int fd;
  TEEC_Result r = connect_to_daemon(&fd);
  if (r != TEEC_SUCCESS) return r;
  context->fd = fd;
  return TEEC_SUCCESS;
}

__attribute__((visibility("default"))) void TEEC_FinalizeContext(TEEC_Context *context) {
  if (!context || context->fd < 0) return;
  drop_area(context);
  close(context->fd);  // the daemon closes the sessions left on this connection
  context->fd = -1;
}

__attribute__((visibility("default"))) TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session,
                                                                    const TEEC_UUID *destination,
                                                                    uint32_t connectionMethod,
                                                                    const void *connectionData,
                                                                    TEEC_Operation *operation, uint32_t *returnOrigin) {
  // The login method goes to the daemon, which refuses the methods teesim
  // does not provide and derives the identity the TA sees from it;
  // connectionData is not used: the daemon identifies the client by its
  // kernel credentials whatever it claims.
  (void)connectionData;
  set_origin(returnOrigin, TEEC_ORIGIN_API);
  if (!context || !session || !destination || context->fd < 0) return TEEC_ERROR_BAD_PARAMETERS;
  wire_params params;
  TEEC_Result r = params_from_operation(operation, &params);
  if (r != TEEC_SUCCESS) return r;
  uint8_t uuid[16];
  wire_uuid_to_bytes(destination->timeLow, destination->timeMid, destination->timeHiAndVersion,
                     destination->clockSeqAndNode, uuid);
  request rq;
  make_request(&rq, uuid, sizeof uuid, &connectionMethod, 1, &params);
  answer ans;
  exchange(context, kOpenSession, rq, &params, operation, &ans);
  set_origin(returnOrigin, ans.origin);
  if (ans.result == TEEC_SUCCESS) {
    session->ctx = context;
    session->session_id = ans.session;
  }
  return ans.result;
}

__attribute__((visibility("default"))) void TEEC_CloseSession(TEEC_Session *session) {
  if (!session || !session->ctx || session->ctx->fd < 0) return;
  request rq;
  make_request(&rq, nullptr, 0, &session->session_id, 1, nullptr);
  wire_params none{};
  answer ans;
  exchange(session->ctx, kCloseSession, rq, &none, nullptr, &ans);
  session->ctx = nullptr;
}

__attribute__((visibility("default"))) TEEC_Result TEEC_InvokeCommand(TEEC_Session *session, uint32_t commandID,
                                                                      TEEC_Operation *operation,
                                                                      uint32_t *returnOrigin) {
  set_origin(returnOrigin, TEEC_ORIGIN_API);
  if (!session || !session->ctx || session->ctx->fd < 0) return TEEC_ERROR_BAD_PARAMETERS;
  wire_params params;
  TEEC_Result r = params_from_operation(operation, &params);
  if (r != TEEC_SUCCESS) return r;
  uint32_t words[2] = {session->session_id, commandID};
  request rq;
  make_request(&rq, nullptr, 0, words, 2, &params);
  answer ans;
  exchange(session->ctx, kInvoke, rq, &params, operation, &ans);
  set_origin(returnOrigin, ans.origin);
  return ans.result;
}

}  // extern "C"
