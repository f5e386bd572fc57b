// The main program of every TA binary <uuid>.ta.
//
//   <uuid>.ta --properties        prints the property table, one
//                                 "name: value" line each
//   <uuid>.ta --serve FD --parent PID
//                                 serves the daemon on socket FD
//
// The process is not dumpable from the first instruction of main on, so
// that no other process of the user reaches its descriptors, its memory or
// its environment through /proc (channel.h); only then does it take its
// channel's memory out of the socket, where the daemon left it before the
// process started (kTaChannel).
//
// Serving: map in the pages the instance will touch first (prefault.h),
// announce the properties (kTaHello) and wait for the daemon's word
// to create the instance; the daemon may start the process long before it
// needs an instance, and a process that it lets go unused simply exits.
// Then create it (TA_CreateEntryPoint, kTaCreated), answer one request at a
// time through the channel until the daemon ends the instance; then close
// what sessions remain, call TA_DestroyEntryPoint, say so (kTurnEnded) and
// exit. The process ends with the daemon however the daemon ends
// (PR_SET_PDEATHSIG, and the socket reaching its end).

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tee_ta_api.h"

#include "channel.h"
#include "log_line.h"
#include "prefault.h"
#include "property_text.h"
#include "ta_header.h"
#include "ta_params.h"
#include "teesim_ta_core.h"
#include "wire.h"

// What a TA binary's own teesim side prepares before its instance is
// created (teesim_ta_core.h); most TAs have none.
extern "C" __attribute__((weak)) void teesim_prepare_instance(void) {}

namespace {

using namespace teesim;

// The daemon admits at most this many sessions to one instance.
constexpr int kMaxSessions = 256;

struct session_slot {
  bool used;
  uint32_t id;
  void *context;
};

session_slot sessions[kMaxSessions];

session_slot *find_session(uint32_t id) {
  for (session_slot &s : sessions)
    if (s.used && s.id == id) return &s;
  return nullptr;
}

session_slot *free_slot() {
  for (session_slot &s : sessions)
    if (!s.used) return &s;
  return nullptr;
}

int print_properties() {
  char text[4096];
  for (size_t i = 0; i < teesim_ta_num_props; ++i) {
    const user_ta_property &p = teesim_ta_props[i];
    if (teesim_property_text(&p, text, sizeof text) < 0)
      printf("%s: (binary)\n", p.name);
    else
      printf("%s: %s\n", p.name, text);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

bool send_words(int fd, uint16_t kind, const uint32_t *words, size_t n) {
  uint8_t buf[32];
  wire_writer w = wire_writer_make(buf, sizeof buf);
  for (size_t i = 0; i < n; ++i) wire_put_u32(&w, words[i]);
  return w.ok && wire_send(fd, kind, buf, w.len);
}

bool send_hello(int fd) {
  uint8_t buf[32];
  wire_writer w = wire_writer_make(buf, sizeof buf);
  const TEE_UUID &u = teesim_ta_head.uuid;
  uint8_t uuid[16];
  wire_uuid_to_bytes(u.timeLow, u.timeMid, u.timeHiAndVersion, u.clockSeqAndNode, uuid);
  wire_put_bytes(&w, uuid, sizeof uuid);
  wire_put_u32(&w, teesim_ta_head.flags);
  wire_put_u32(&w, teesim_ta_head.data_size);
  wire_put_u32(&w, teesim_ta_head.stack_size);
  return w.ok && wire_send(fd, kTaHello, buf, w.len);
}

// Sends result and the parameters of p back, the memref bytes straight
// from the runtime's buffers.
bool send_reply(channel *ch, TEE_Result result, const ta_params *p) {
  wire_params out;
  ta_params_to_wire(p, &out);
  uint32_t word = result;
  uint8_t scratch[kWireParamsScratch];
  iovec parts[1 + kWireParamsParts];
  parts[0] = iovec{&word, sizeof word};
  size_t n = 1 + wire_params_parts(&out, scratch, parts + 1);
  return channel_send(ch, kSideServer, kTaReply, parts, n);
}

void set_client(const wire_identity &id) {
  char path[kMaxPathSize + 1];
  memcpy(path, id.path, id.path_len);
  path[id.path_len] = '\0';
  teesim_set_current_client(id.pid, id.uid, path);
  const uint8_t *b = id.login_uuid;
  TEE_Identity identity{id.login, {}};
  identity.uuid.timeLow =
      static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  identity.uuid.timeMid = static_cast<uint16_t>(b[4] << 8 | b[5]);
  identity.uuid.timeHiAndVersion = static_cast<uint16_t>(b[6] << 8 | b[7]);
  memcpy(identity.uuid.clockSeqAndNode, b + 8, 8);
  teesim_set_client_identity(&identity);
}

// One request. False ends the loop (the daemon broke the protocol, or the
// connection failed).
bool handle(channel *ch, const wire_header &h, const uint8_t *payload) {
  wire_reader r = wire_reader_make(payload, h.length);
  uint32_t session = wire_get_u32(&r);
  uint32_t command = h.kind == kTaInvoke ? wire_get_u32(&r) : 0;
  wire_identity id;
  wire_get_identity(&r, &id);
  wire_params in{};
  if (h.kind != kTaClose) wire_get_params(&r, &in, false);
  if (!wire_reader_done(&r)) return false;
  set_client(id);
  // The lines the entry point writes go out together, before the answer.
  teesim_log_gather();

  ta_params p;
  if (!ta_params_from_wire(&in, &p)) {
    teesim_log_flush();
    ta_params empty{};
    empty.types = in.types;
    return send_reply(ch, TEE_ERROR_OUT_OF_MEMORY, &empty);
  }
  TEE_Result result = TEE_SUCCESS;
  session_slot *slot = find_session(session);
  if (h.kind == kTaOpen) {
    session_slot *fresh = slot ? nullptr : free_slot();
    if (!fresh) {
      result = TEE_ERROR_BUSY;
    } else {
      void *context = nullptr;
      result = TA_OpenSessionEntryPoint(p.types, p.params, &context);
      if (result == TEE_SUCCESS) *fresh = session_slot{true, session, context};
    }
  } else if (!slot) {
    result = TEE_ERROR_BAD_STATE;
  } else if (h.kind == kTaInvoke) {
    size_t before = teesim_heap_live_blocks();
    result = TA_InvokeCommandEntryPoint(slot->context, command, p.types, p.params);
#ifdef TEESIM_REPORT_LEAKS
    size_t after = teesim_heap_live_blocks();
    if (after > before) teesim_log_line("teesim: %zu heap block(s) outlive command 0x%x", after - before, command);
#else
    (void)before;
#endif
  } else {
    TA_CloseSessionEntryPoint(slot->context);
    slot->used = false;
  }
  teesim_log_flush();
  bool ok = send_reply(ch, result, &p);
  ta_params_release(&p);
  return ok;
}

// The frame last read from the daemon, in a buffer kept for the next one.
uint8_t *frame = nullptr;
size_t frame_room = 0;

// Reads the daemon's next frame. False when the daemon ended the connection
// between frames (quietly) or broke the protocol (logged).
bool next_frame(int fd, wire_header *h) {
  bool ended = false;
  if (wire_read_frame(fd, -1, &frame, &frame_room, h, &ended)) return true;
  if (!ended) teesim_log_line("teesim: TA runtime got a malformed frame from the daemon");
  return false;
}

// Waits for kTaCreate. False when the daemon let the process go instead
// (or broke the protocol, which is logged).
bool await_create(int fd) {
  wire_header h;
  if (!next_frame(fd, &h)) return false;
  if (h.kind != kTaCreate || h.length != 0) {
    teesim_log_line("teesim: TA runtime got a malformed frame from the daemon");
    return false;
  }
  return true;
}

// Answers requests through the channel until the daemon ends the instance
// (or goes away, or breaks the protocol).
void serve_requests(channel *ch) {
  for (;;) {
    if (channel_wait(ch, kSideServer, kTurnServer, kTurnEnd, -1) != kTurnServer) return;
    wire_header h;
    bool known = channel_frame_header(ch, &h) && (h.kind == kTaOpen || h.kind == kTaInvoke || h.kind == kTaClose);
    if (!known) {
      teesim_log_line("teesim: TA runtime got a malformed frame from the daemon");
      return;
    }
    if (!handle(ch, h, channel_frame(ch) + kWireHeaderSize)) return;
  }
}

// A TA that dies of a fault inside a command still leaves the lines it
// wrote in it: they are written out, and the signal then takes its default
// course.
void write_lines_and_die(int sig) {
  teesim_log_flush();
  raise(sig);
}

void keep_lines_of_a_crash() {
  struct sigaction sa {};
  sa.sa_handler = write_lines_and_die;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE, SIGABRT};
  for (int sig : faults) sigaction(sig, &sa, nullptr);
}

// Takes the channel's memory out of the socket and maps it.
bool attach_channel(int fd, channel *ch) {
  uint8_t head[kWireHeaderSize];
  int fds[kWireMaxFds];
  size_t n_fds = 0;
  bool read = wire_read_full_fds(fd, head, sizeof head, fds, &n_fds);
  wire_header h;
  wire_decode_header(head, &h);
  if (read && n_fds == 1 && !wire_check_header(&h) && h.kind == kTaChannel && h.length == 0)
    return channel_attach(ch, fd, fds[0]);
  for (size_t i = 0; i < n_fds; ++i) close(fds[i]);
  teesim_log_line("teesim: TA runtime got no channel from the daemon");
  return false;
}

int serve(int fd, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 1;  // the daemon died before the death signal was armed
  channel ch;
  if (!attach_channel(fd, &ch)) return 1;
  teesim_set_ta_properties(teesim_ta_props, teesim_ta_num_props);
  teesim_set_storage_dir(getenv("TEESIM_STORAGE_DIR"));
  teesim_set_ta_uuid(&teesim_ta_head.uuid);
  teesim_heap_init(teesim_ta_head.data_size);
  keep_lines_of_a_crash();
  teesim_prefault();
  teesim_trace_prepare();
  if (!send_hello(fd)) return 1;
  if (!await_create(fd)) return 0;
  teesim_prepare_instance();
  uint32_t created = TA_CreateEntryPoint();
  if (!send_words(fd, kTaCreated, &created, 1) || created != TEE_SUCCESS) return 0;
  serve_requests(&ch);
  for (session_slot &s : sessions)
    if (s.used) {
      TA_CloseSessionEntryPoint(s.context);
      s.used = false;
    }
  TA_DestroyEntryPoint();
  channel_give(&ch, kSideServer, kTurnEnded);
  return 0;
}

// A descriptor number from the command line, or -1.
int descriptor(const char *text) {
  char *end;
  long fd = strtol(text, &end, 10);
  return *end == '\0' && fd >= 0 && fd < 1024 ? static_cast<int>(fd) : -1;
}

}  // namespace

int main(int argc, char **argv) {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (argc == 2 && strcmp(argv[1], "--properties") == 0) return print_properties();
  if (argc == 5 && strcmp(argv[1], "--serve") == 0 && strcmp(argv[3], "--parent") == 0) {
    int fd = descriptor(argv[2]);
    char *end;
    long parent = strtol(argv[4], &end, 10);
    if (fd >= 0 && *end == '\0' && parent > 0) return serve(fd, static_cast<pid_t>(parent));
  }
  fprintf(stderr, "usage: %s --properties | --serve FD --parent PID\n", argv[0]);
  return 2;
}
