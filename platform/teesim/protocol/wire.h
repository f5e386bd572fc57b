// wire.h - the frames that carry requests between libteec, teesimd and the
// TA processes, and their bounds.
//
// A frame is a 12-byte header (magic "TSIM", version, kind, payload length,
// host byte order: every party runs on the same machine) and a payload of
// 32-bit words and byte strings. Every reader validates the whole frame
// against the bounds below before acting on it. No exceptions, no standard
// library: the TA runtime uses this code too.
#ifndef TEESIM_WIRE_H
#define TEESIM_WIRE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace teesim {

constexpr uint32_t kWireMagic = 0x4d495354;  // "TSIM" in memory order
constexpr uint16_t kWireVersion = 3;
constexpr size_t kWireHeaderSize = 12;
constexpr size_t kWireNonceSize = 16;

// Bounds: one memref carries at most 1 MiB; a path at most 4096 bytes; a
// payload at most four full memrefs plus 64 KiB for the fixed fields.
constexpr uint32_t kMaxMemrefSize = 1u << 20;
constexpr uint32_t kMaxPathSize = 4096;
constexpr uint32_t kMaxPayloadSize = 4 * kMaxMemrefSize + (64u << 10);

enum wire_kind : uint16_t {
  // client -> daemon
  kOpenSession = 1,   // uuid[16] login params
  kInvoke = 2,        // session command params
  kCloseSession = 3,  // session
  kIdentity = 4,      // nonce[16] of the challenge it answers; no reply
  kOpenArea = 5,      // (empty) asks for a channel (channel.h) of the sender's own for its invocations
  // daemon -> client
  kReply = 0x81,      // result origin session params
  kChallenge = 0x82,  // nonce[16]: the sender of the next request proves it sent after this
  kArea = 0x83,       // result; with TEEC_SUCCESS the channel's memory and socket ride on it
  kRefused = 0x84,    // result: the daemon cannot take this connection (the first and last frame on it)
  // TA process -> daemon, at start
  kTaHello = 0x10,    // uuid[16] flags data_size stack_size
  kTaCreated = 0x11,  // result of TA_CreateEntryPoint
  // daemon -> TA process (on their socket; requests then go through their
  // channel, channel.h)
  kTaChannel = 0x16,  // (empty) first of all: the channel's memory rides on it
  kTaCreate = 0x15,   // (empty) create the instance: TA_CreateEntryPoint
  kTaOpen = 0x12,     // session identity params
  kTaInvoke = 0x13,   // session command identity params
  kTaClose = 0x14,    // session identity
  // TA process -> daemon
  kTaReply = 0x91,  // result params
};

struct wire_header {
  uint32_t magic;
  uint16_t version;
  uint16_t kind;
  uint32_t length;
};

// One parameter. Values use a and b; memrefs use the rest: data points at
// data_len bytes (into a frame or a caller's buffer), size is the memref's
// size, null marks a NULL buffer. In a request data_len is
// wire_request_bytes (the client's bytes of an INPUT or INOUT memref; an
// OUTPUT memref carries none in, as on OP-TEE); in an answer data_len <=
// wire_answer_bytes for the size it gives.
struct wire_param {
  uint32_t a, b;
  const uint8_t *data;
  uint32_t size;
  uint32_t data_len;
  bool null;
};

struct wire_params {
  uint32_t types;  // TEE_PARAM_TYPES word; only NONE, VALUE_* and MEMREF_* (temporary) types
  wire_param p[4];
};

// The client that sent a request, as the daemon established it.
struct wire_identity {
  uint32_t pid;
  uint32_t uid;
  uint32_t login;          // the session's login method (TEE_LOGIN_*)
  uint8_t login_uuid[16];  // the identity the daemon derived for it
  const char *path;        // path_len bytes, not NUL-terminated
  uint32_t path_len;
};

// Type nibbles of a types word.
inline uint32_t wire_param_type(uint32_t types, int i) { return (types >> (4 * i)) & 0xFu; }
bool wire_type_is_value(uint32_t t);
bool wire_type_is_memref(uint32_t t);
bool wire_type_is_output(uint32_t t);  // OUTPUT or INOUT, value or memref
// Bytes a request carries for memref p of type t: its size for a non-NULL
// INPUT or INOUT memref, else 0.
uint32_t wire_request_bytes(uint32_t t, const wire_param &p);
// Most bytes an answer may bring back into the memref sent as p: 0 for a
// NULL buffer, else the size sent.
uint32_t wire_answer_room(const wire_param &sent);
// Most bytes an answer giving the size size_left may bring back into a
// memref with room bytes: size_left when it fits, else none. A short-buffer
// answer (the TA asks for more than the client gave) only tells the size,
// and the client's buffer stays as it was, as OP-TEE's libteec leaves it.
uint32_t wire_answer_bytes(uint32_t room, uint32_t size_left);

// Appends to a caller's buffer; ok turns false (and stays) on overflow.
struct wire_writer {
  uint8_t *buf;
  size_t cap;
  size_t len;
  bool ok;
};
wire_writer wire_writer_make(uint8_t *buf, size_t cap);
void wire_put_u32(wire_writer *w, uint32_t v);
void wire_put_bytes(wire_writer *w, const void *p, size_t n);
void wire_put_params(wire_writer *w, const wire_params *params);
void wire_put_identity(wire_writer *w, const wire_identity *id);

// What wire_put_params would write, as parts to send: the fixed words go
// into scratch, memref bytes stay where they lie. Returns the number of
// parts (at most kWireParamsParts).
constexpr size_t kWireParamsParts = 9;
constexpr size_t kWireParamsScratch = 4 + 4 * 12;
size_t wire_params_parts(const wire_params *params, uint8_t scratch[kWireParamsScratch], iovec parts[kWireParamsParts]);

// Bytes wire_put_params writes for params.
size_t wire_params_size(const wire_params *params);

// Reads from a payload; ok turns false (and stays) when a field runs past
// the end or breaks a bound. Results point into the payload.
struct wire_reader {
  const uint8_t *p;
  size_t len;
  size_t pos;
  bool ok;
};
wire_reader wire_reader_make(const uint8_t *p, size_t len);
uint32_t wire_get_u32(wire_reader *r);
const uint8_t *wire_get_bytes(wire_reader *r, size_t n);
// answer false: a request (data_len == size unless null, size bounded, and
// only an OUTPUT memref NULL with a non-zero size);
// answer true: an answer (data_len <= size and bounded, size free).
void wire_get_params(wire_reader *r, wire_params *params, bool answer);
void wire_get_identity(wire_reader *r, wire_identity *id);
// True when every byte was read and nothing broke a bound.
inline bool wire_reader_done(const wire_reader *r) { return r->ok && r->pos == r->len; }

// A UUID as its 16 canonical (big-endian) bytes, and those bytes as the
// lower-case text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (out: 37 bytes).
void wire_uuid_to_bytes(uint32_t time_low, uint16_t time_mid, uint16_t time_hi, const uint8_t clock_seq_and_node[8],
                        uint8_t out[16]);
void wire_uuid_text(const uint8_t in[16], char out[37]);

// Header in and out. wire_check_header returns NULL for a valid header, else
// the reason it is refused (for the log).
void wire_encode_header(uint8_t out[kWireHeaderSize], uint16_t kind, uint32_t length);
void wire_decode_header(const uint8_t in[kWireHeaderSize], wire_header *h);
const char *wire_check_header(const wire_header *h);

// The process that sent some bytes, as the kernel attached it (the reading
// socket has SO_PASSCRED). known is false when no credentials came.
struct wire_sender {
  uint32_t pid;
  uint32_t uid;
  bool known;
};

// Blocking I/O on a stream socket, retrying on EINTR; SIGPIPE is never raised.
// wire_send writes header and payload with one sendmsg; false on any failure.
bool wire_send(int fd, uint16_t kind, const uint8_t *payload, size_t len);
// The same with a payload gathered from n parts (at most kWireMaxParts):
// bytes go out from where they lie, with no copy into one buffer.
constexpr size_t kWireMaxParts = 16;
bool wire_send_parts(int fd, uint16_t kind, const iovec *parts, size_t n);
// wire_send with descriptors (at most kWireMaxFds) riding on the frame's
// first byte (SCM_RIGHTS).
constexpr size_t kWireMaxFds = 2;
bool wire_send_fds(int fd, uint16_t kind, const uint8_t *payload, size_t len, const int *fds, size_t n_fds);
// One read of up to n bytes, as read(2) answers it (> 0 bytes, 0 at end of
// stream, < 0 on failure), with EINTR retried. timeout_ms < 0 waits forever;
// otherwise no byte for that long is a failure (-1). Waiting starts with a
// short spell of reads that do not block (while a CPU is free for the peer,
// cpu_room.h), then sleeps. With sender, *sender receives the credentials of the bytes
// read: the kernel never returns bytes of two senders in one read.
ssize_t wire_read_some(int fd, void *buf, size_t n, int timeout_ms, wire_sender *sender);
// Reads n bytes. timeout_ms < 0 waits forever; otherwise the call fails when
// no byte arrives for that long. *eof_at_start (may be NULL) is set when the
// peer closed before the first byte.
bool wire_read_full(int fd, void *buf, size_t n, int timeout_ms, bool *eof_at_start);

// wire_read_full (waiting forever, without spinning) that also keeps the
// descriptors riding on the bytes (SCM_RIGHTS, made close-on-exec): up to
// kWireMaxFds in fds, counted in *n_fds (which the caller zeroes); more are
// closed.
bool wire_read_full_fds(int fd, void *buf, size_t n, int *fds, size_t *n_fds);

// Reads one frame whole into *buf (grown with realloc as needed and kept
// for the next frame; the caller frees it): its header into *h, its payload
// at *buf + kWireHeaderSize. A frame that has arrived whole costs one read.
// Every peer on these sockets waits for an answer before it sends again, so
// bytes beyond the frame break the protocol and fail the read. timeout_ms
// and *eof_at_start as for wire_read_full; a header that fails
// wire_check_header fails the read too.
bool wire_read_frame(int fd, int timeout_ms, uint8_t **buf, size_t *cap, wire_header *h, bool *eof_at_start);

// The monotonic clock in nanoseconds, and when a wait that starts now
// should stop asking without blocking and sleep (now when spinning does not
// pay: on a single CPU, or with every CPU taken).
int64_t wire_now_ns();
int64_t wire_spin_deadline_ns();

}  // namespace teesim

#endif
