#include "sessions.h"

#include <string.h>

#include <array>
#include <map>
#include <set>

#include <tee_client_api.h>
// The TA flag bits; the TA-side headers have no extern "C" guards.
extern "C" {
#include <user_ta_header.h>
}

#include "log_line.h"
#include "ready_pool.h"

namespace teesimd {

using namespace teesim;

namespace {

std::mutex registry_lock;
// Live instances of single-instance TAs, by UUID.
std::map<std::array<uint8_t, 16>, std::shared_ptr<ta_instance>> single_instances;
// Every live instance, for shutdown.
std::set<std::shared_ptr<ta_instance>> all_instances;
uint32_t next_session = 1;
// Who opened each session (the pid of its opening request), and how many
// sessions each such process holds on each instance: the per-client bound.
std::map<uint32_t, uint32_t> session_openers;
std::map<std::pair<const ta_instance *, uint32_t>, int> client_sessions;

std::array<uint8_t, 16> key_of(const uint8_t uuid[16]) {
  std::array<uint8_t, 16> k;
  memcpy(k.data(), uuid, 16);
  return k;
}

bool single(const ta_instance &i) { return i.flags & TA_FLAG_SINGLE_INSTANCE; }

// Drops a registry entry that still names inst; registry_lock held.
void forget(const std::shared_ptr<ta_instance> &inst) {
  auto it = single_instances.find(key_of(inst->uuid));
  if (it != single_instances.end() && it->second == inst) single_instances.erase(it);
}

// Counts session, opened by pid, on inst; registry_lock held.
void count_session(const std::shared_ptr<ta_instance> &inst, uint32_t session, uint32_t pid) {
  ++inst->sessions;
  session_openers[session] = pid;
  ++client_sessions[{inst.get(), pid}];
}

// Counts session on inst no more; registry_lock held.
void uncount_session(const std::shared_ptr<ta_instance> &inst, uint32_t session) {
  --inst->sessions;
  auto opener = session_openers.find(session);
  if (opener == session_openers.end()) return;
  auto held = client_sessions.find({inst.get(), opener->second});
  if (held != client_sessions.end() && --held->second == 0) client_sessions.erase(held);
  session_openers.erase(opener);
}

// The sessions process pid holds on inst; registry_lock held.
int sessions_of(const std::shared_ptr<ta_instance> &inst, uint32_t pid) {
  auto held = client_sessions.find({inst.get(), pid});
  return held == client_sessions.end() ? 0 : held->second;
}

// Session session on inst ends; ends inst when policy says so.
void release(const std::shared_ptr<ta_instance> &inst, uint32_t session) {
  bool end;
  {
    std::lock_guard<std::mutex> lock(registry_lock);
    uncount_session(inst, session);
    bool kept = single(*inst) && (inst->flags & TA_FLAG_INSTANCE_KEEP_ALIVE) && !inst->dead;
    end = inst->sessions == 0 && !kept;
    if (end) forget(inst);
  }
  if (!end) return;
  end_instance(*inst);
  // Listed until it has ended, so that a stopping daemon waits for it.
  std::lock_guard<std::mutex> lock(registry_lock);
  all_instances.erase(inst);
}

ta_answer failure(uint32_t result, uint32_t origin, const request_params &params) {
  return {result, origin, unchanged_params(params.decoded)};
}

void put_peer(wire_writer *w, const client_peer &peer) {
  wire_identity id{peer.pid, peer.uid, peer.path.data(), static_cast<uint32_t>(peer.path.size())};
  wire_put_identity(w, &id);
}

// The fixed fields of a request to a TA: words, then the client's identity.
// The client's parameter bytes follow them on the wire unchanged, sent from
// where they came in.
std::vector<uint8_t> request_head(std::initializer_list<uint32_t> words, const client_peer &peer) {
  std::vector<uint8_t> out(4 * words.size() + 12 + peer.path.size());
  wire_writer w = wire_writer_make(out.data(), out.size());
  for (uint32_t v : words) wire_put_u32(&w, v);
  put_peer(&w, peer);
  return out;
}

// Sends a request with parameters to inst and turns its answer into one for
// the client. A TA process that dies answers TARGET_DEAD; a malformed answer
// (a fault of the TA runtime) is treated the same way.
ta_answer call_with_params(const std::shared_ptr<ta_instance> &inst, uint16_t kind,
                           const std::vector<uint8_t> &head, const request_params &params) {
  iovec parts[2] = {{const_cast<uint8_t *>(head.data()), head.size()},
                    {const_cast<uint8_t *>(params.bytes), params.len}};
  ta_answer answer{0, TEEC_ORIGIN_TRUSTED_APP, {}};
  if (!call_instance(*inst, kind, parts, 2, &answer.result, &answer.params)) {
    std::lock_guard<std::mutex> lock(registry_lock);
    forget(inst);
    return failure(TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE, params);
  }
  wire_reader r = wire_reader_make(answer.params.data(), answer.params.size());
  wire_params got;
  wire_get_params(&r, &got, true);
  bool matches = wire_reader_done(&r) && got.types == params.decoded.types;
  for (int i = 0; matches && i < 4; ++i)
    if (got.p[i].data_len > wire_answer_bytes(wire_answer_room(params.decoded.p[i]), got.p[i].size))
      matches = false;
  if (!matches) {
    teesim_log_line("teesimd: TA %s answered with malformed parameters", inst->name.c_str());
    return failure(TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE, params);
  }
  return answer;
}

}  // namespace

std::vector<uint8_t> unchanged_params(const wire_params &sent) {
  wire_params echo = sent;
  for (wire_param &p : echo.p) p.data_len = 0;  // sizes as sent, no bytes: buffers stay as they are
  std::vector<uint8_t> out(wire_params_size(&echo));
  wire_writer w = wire_writer_make(out.data(), out.size());
  wire_put_params(&w, &echo);
  return out;
}

ta_answer open_session(const std::string &ta_dir, const uint8_t uuid[16], const client_peer &peer,
                       const request_params &params, std::shared_ptr<ta_instance> *instance,
                       uint32_t *session) {
  std::shared_ptr<ta_instance> inst;
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(registry_lock);
    auto it = single_instances.find(key_of(uuid));
    if (it != single_instances.end()) {
      if (instance_alive(*it->second)) {
        inst = it->second;
      } else {
        single_instances.erase(it);  // a dead instance's sessions keep it until they close
      }
    }
    if (inst) {
      bool multi = inst->flags & TA_FLAG_MULTI_SESSION;
      if ((!multi && inst->sessions > 0) || inst->sessions >= kMaxSessionsPerInstance ||
          sessions_of(inst, peer.pid) >= kMaxSessionsPerClient)
        return failure(TEEC_ERROR_BUSY, TEEC_ORIGIN_TEE, params);
    } else {
      if (all_instances.size() >= kMaxInstances)
        return failure(TEEC_ERROR_OUT_OF_MEMORY, TEEC_ORIGIN_TEE, params);
      // Started under the lock, so concurrent first sessions of a
      // single-instance TA meet in one instance.
      start_result started = start_instance(ta_dir, uuid);
      if (!started.instance) return failure(started.result, started.origin, params);
      inst = started.instance;
      all_instances.insert(inst);
      if (single(*inst)) single_instances[key_of(uuid)] = inst;
    }
    id = next_session++;
    count_session(inst, id, peer.pid);
  }
  ta_answer answer = call_with_params(inst, kTaOpen, request_head({id}, peer), params);
  if (answer.result != TEEC_SUCCESS) {
    release(inst, id);
  } else {
    *instance = inst;
    *session = id;
  }
  return answer;
}

ta_answer invoke_session(const std::shared_ptr<ta_instance> &instance, uint32_t session,
                         uint32_t command, const client_peer &peer, const request_params &params) {
  return call_with_params(instance, kTaInvoke, request_head({session, command}, peer), params);
}

void close_session(const std::shared_ptr<ta_instance> &instance, uint32_t session,
                   const client_peer &peer) {
  std::vector<uint8_t> head = request_head({session}, peer);
  iovec part{head.data(), head.size()};
  uint32_t result;
  std::vector<uint8_t> reply;
  call_instance(*instance, kTaClose, &part, 1, &result, &reply);
  release(instance, session);
}

void end_all_instances() {
  end_ready_pool();
  std::set<std::shared_ptr<ta_instance>> all;
  {
    std::lock_guard<std::mutex> lock(registry_lock);
    all.swap(all_instances);
    single_instances.clear();
  }
  for (const auto &inst : all) end_instance(*inst);
  wait_for_process_threads();
}

}  // namespace teesimd
