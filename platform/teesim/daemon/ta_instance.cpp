#include "ta_instance.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <tee_client_api.h>
#include <user_ta_header.h>

#include "log_line.h"
#include "ready_pool.h"
#include "wire.h"

namespace teesimd {

using namespace teesim;

namespace {

constexpr int kHelloTimeoutMs = 10000;
constexpr int kDestroyWaitMs = 5000;

int ta_timeout_ms = kDefaultTaTimeoutMs;

// Each thread's buffer for frames from TA processes, kept between frames.
struct frame_room {
  uint8_t *buf = nullptr;
  size_t cap = 0;
  ~frame_room() { free(buf); }
};
thread_local frame_room room;

// Reads one frame of the expected kind from the TA process's socket.
bool read_frame(int fd, uint16_t kind, int timeout_ms, std::vector<uint8_t> *payload) {
  wire_header h;
  if (!wire_read_frame(fd, timeout_ms, &room.buf, &room.cap, &h, nullptr) || h.kind != kind) return false;
  const uint8_t *p = room.buf + kWireHeaderSize;
  payload->assign(p, p + h.length);
  return true;
}

enum class hello_outcome { ok, not_a_ta, other_uuid };

// Reads the process's announcement into inst.
hello_outcome read_hello(ta_instance &inst) {
  std::vector<uint8_t> hello;
  if (!read_frame(inst.process.fd, kTaHello, kHelloTimeoutMs, &hello)) return hello_outcome::not_a_ta;
  wire_reader r = wire_reader_make(hello.data(), hello.size());
  const uint8_t *announced = wire_get_bytes(&r, 16);
  inst.flags = wire_get_u32(&r);
  inst.data_size = wire_get_u32(&r);
  inst.stack_size = wire_get_u32(&r);
  if (!wire_reader_done(&r)) return hello_outcome::not_a_ta;
  return memcmp(announced, inst.uuid, 16) == 0 ? hello_outcome::ok : hello_outcome::other_uuid;
}

// An instance that outlives its sessions needs no successor in waiting.
bool ends_with_sessions(uint32_t flags) {
  return !((flags & TA_FLAG_SINGLE_INSTANCE) && (flags & TA_FLAG_INSTANCE_KEEP_ALIVE));
}

// Marks the instance dead and kills its process, which has died, broken
// the protocol or not answered within its bound; call_lock held.
void bury(ta_instance &inst) {
  if (inst.dead) return;
  inst.dead = true;
  pid_t pid = inst.process.pid;
  kill_and_let_go(&inst.process);
  teesim_log_line("teesimd: TA %s (pid %d) died", inst.name.c_str(), static_cast<int>(pid));
}

}  // namespace

ta_instance::~ta_instance() { let_go(&process); }

void set_ta_timeout(int timeout_ms) { ta_timeout_ms = timeout_ms; }

start_result start_instance(const std::string &ta_dir, const uint8_t uuid[16]) {
  auto inst = std::make_shared<ta_instance>();
  memcpy(inst->uuid, uuid, 16);
  char text[37];
  wire_uuid_text(uuid, text);
  inst->name = text;
  inst->path = ta_dir + "/" + inst->name + ".ta";
  const std::string &path = inst->path;
  binary_id binary;
  if (!read_binary_id(path, &binary)) return {nullptr, TEEC_ERROR_ITEM_NOT_FOUND, TEEC_ORIGIN_TEE};

  hello_outcome hello = hello_outcome::not_a_ta;
  if (take_ready(path, binary, &inst->process)) {
    hello = read_hello(*inst);
    if (hello != hello_outcome::ok) kill_and_let_go(&inst->process);  // it broke while waiting: start afresh
  }
  if (hello != hello_outcome::ok) {
    if (!spawn_ta_process(path, binary, &inst->process)) return {nullptr, TEEC_ERROR_BAD_FORMAT, TEEC_ORIGIN_TEE};
    hello = read_hello(*inst);
    if (hello != hello_outcome::ok) kill_and_let_go(&inst->process);
    if (hello == hello_outcome::not_a_ta) {
      teesim_log_line("teesimd: %s is not a TA binary", path.c_str());
      return {nullptr, TEEC_ERROR_BAD_FORMAT, TEEC_ORIGIN_TEE};
    }
    if (hello == hello_outcome::other_uuid) {
      teesim_log_line("teesimd: %s does not announce its own UUID", path.c_str());
      return {nullptr, TEEC_ERROR_BAD_FORMAT, TEEC_ORIGIN_TEE};
    }
  }
  // The word goes out first: the process wakes and creates its instance
  // while the next one is prepared.
  bool told = wire_send(inst->process.fd, kTaCreate, nullptr, 0);
  if (ends_with_sessions(inst->flags)) prepare_ready(path, 1);

  std::vector<uint8_t> created;
  if (!told || !read_frame(inst->process.fd, kTaCreated, ta_timeout_ms, &created) || created.size() != 4) {
    teesim_log_line("teesimd: TA %s (pid %d) did not create its instance", inst->name.c_str(),
                    static_cast<int>(inst->process.pid));
    kill_and_let_go(&inst->process);
    return {nullptr, TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE};
  }
  uint32_t result;
  memcpy(&result, created.data(), 4);
  if (result != TEEC_SUCCESS) return {nullptr, result, TEEC_ORIGIN_TRUSTED_APP};
  teesim_log_line("teesimd: TA %s started (pid %d, flags 0x%x, data size %u)", inst->name.c_str(),
                  static_cast<int>(inst->process.pid), inst->flags, inst->data_size);
  return {inst, TEEC_SUCCESS, TEEC_ORIGIN_TEE};
}

bool call_instance(ta_instance &inst, uint16_t kind, const iovec *parts, size_t n, uint32_t *result,
                   wiped_bytes *params) {
  std::lock_guard<arrival_order_lock> lock(inst.call_lock);
  if (inst.dead) return false;
  channel &ch = inst.process.channel;
  wire_header h;
  if (channel_send(&ch, kSideCaller, kind, parts, n) &&
      channel_wait(&ch, kSideCaller, kTurnCaller, kTurnCaller, ta_timeout_ms) == kTurnCaller &&
      channel_frame_header(&ch, &h) && h.kind == kTaReply && h.length >= 4) {
    // Taken out of the shared buffer before anything is checked.
    const uint8_t *payload = channel_frame(&ch) + kWireHeaderSize;
    memcpy(result, payload, 4);
    params->assign(payload + 4, payload + h.length);
    size_t sent = kWireHeaderSize;
    for (size_t i = 0; i < n; ++i) sent += parts[i].iov_len;
    channel_wipe(&ch, sent > kWireHeaderSize + h.length ? sent : kWireHeaderSize + h.length);
    return true;
  }
  bury(inst);
  return false;
}

bool instance_alive(ta_instance &inst) {
  std::unique_lock<arrival_order_lock> lock(inst.call_lock, std::try_to_lock);
  if (!lock.owns_lock()) return true;  // a request is in flight
  if (inst.dead) return false;
  if (channel_peer_present(&inst.process.channel)) return true;
  bury(inst);
  return false;
}

void end_instance(ta_instance &inst) {
  std::lock_guard<arrival_order_lock> lock(inst.call_lock);
  if (!inst.dead && inst.process.channel.shared) {
    channel &ch = inst.process.channel;
    channel_give(&ch, kSideCaller, kTurnEnd);
    // The process closes its sessions, runs TA_DestroyEntryPoint and says
    // so before it exits.
    if (channel_wait(&ch, kSideCaller, kTurnEnded, kTurnEnded, kDestroyWaitMs) != kTurnEnded && inst.process.pid > 0)
      kill(inst.process.pid, SIGKILL);
  }
  inst.dead = true;
  // The others ready in its place start once this process is gone: by
  // then its session's closing has been answered, and their starts do not
  // compete with it.
  std::function<void()> refill;
  if (ends_with_sessions(inst.flags)) refill = [path = inst.path] { prepare_ready(path, kReadyPerBinary); };
  let_go(&inst.process, std::move(refill));
}

}  // namespace teesimd
