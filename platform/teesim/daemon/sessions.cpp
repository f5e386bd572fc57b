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

#include "client_login.h"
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

// Starts of one TA, one at a time: concurrent first sessions of a
// single-instance TA meet in one instance, and a start that waits for its
// process holds up no session of another TA. Listed while someone uses it.
struct start_gate {
  std::mutex lock;
  int users = 0;  // guarded by registry_lock
};
std::map<std::array<uint8_t, 16>, std::shared_ptr<start_gate>> start_gates;
size_t starting = 0;  // instances being started, counted against kMaxInstances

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

// The live instance of a single-instance TA, dropping a dead one (its
// sessions keep it until they close); registry_lock held.
std::shared_ptr<ta_instance> live_single(const std::array<uint8_t, 16> &key) {
  auto it = single_instances.find(key);
  if (it == single_instances.end()) return nullptr;
  if (instance_alive(*it->second)) return it->second;
  single_instances.erase(it);
  return nullptr;
}

// One more session on inst, opened by pid and named in *id, unless policy
// refuses it; registry_lock held.
start_result admit(const std::shared_ptr<ta_instance> &inst, uint32_t pid, uint32_t *id) {
  bool multi = inst->flags & TA_FLAG_MULTI_SESSION;
  if ((!multi && inst->sessions > 0) || inst->sessions >= kMaxSessionsPerInstance ||
      sessions_of(inst, pid) >= kMaxSessionsPerClient)
    return {nullptr, TEEC_ERROR_BUSY, TEEC_ORIGIN_TEE};
  *id = next_session++;
  count_session(inst, *id, pid);
  return {inst, TEEC_SUCCESS, TEEC_ORIGIN_TEE};
}

// The gate of the TA key, counted as used; registry_lock held.
std::shared_ptr<start_gate> enter_gate(const std::array<uint8_t, 16> &key) {
  std::shared_ptr<start_gate> &gate = start_gates[key];
  if (!gate) gate = std::make_shared<start_gate>();
  ++gate->users;
  return gate;
}

// registry_lock held.
void leave_gate(const std::array<uint8_t, 16> &key, const std::shared_ptr<start_gate> &gate) {
  if (--gate->users == 0) start_gates.erase(key);
}

// Through the TA's gate: joins the instance a session that passed it first
// started, else starts one (no registry_lock held meanwhile), and admits the
// session opened by pid.
start_result start_or_join(const std::string &ta_dir, const uint8_t uuid[16], uint32_t pid, start_gate &gate,
                           uint32_t *id) {
  const auto key = key_of(uuid);
  std::lock_guard<std::mutex> one_start(gate.lock);
  {
    std::lock_guard<std::mutex> lock(registry_lock);
    if (std::shared_ptr<ta_instance> live = live_single(key)) return admit(live, pid, id);
    if (all_instances.size() + starting >= kMaxInstances) return {nullptr, TEEC_ERROR_OUT_OF_MEMORY, TEEC_ORIGIN_TEE};
    ++starting;
  }
  start_result started = start_instance(ta_dir, uuid);
  std::lock_guard<std::mutex> lock(registry_lock);
  --starting;
  if (!started.instance) return started;
  all_instances.insert(started.instance);
  if (single(*started.instance)) single_instances[key] = started.instance;
  return admit(started.instance, pid, id);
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

// The fixed fields of a request to a TA: words, then the client's identity
// (client_login.h) for a session opened with login, into *out. The client's
// parameter bytes follow them on the wire unchanged, sent from where they
// came in. False when the identity cannot be derived: *out then carries the
// nil UUID.
bool request_head(std::initializer_list<uint32_t> words, const client_peer &peer, uint32_t login,
                  std::vector<uint8_t> *out) {
  wire_identity id{peer.pid, peer.uid, login, {}, peer.path.data(), static_cast<uint32_t>(peer.path.size())};
  const bool derived = client_login_identity(login, peer, &id.login, id.login_uuid);
  if (!derived) {
    id.login = TEEC_LOGIN_PUBLIC;
    memset(id.login_uuid, 0, sizeof id.login_uuid);
    teesim_log_line("teesimd: the client identity of pid %u cannot be derived", peer.pid);
  }
  out->assign(4 * words.size() + 32 + peer.path.size(), 0);
  wire_writer w = wire_writer_make(out->data(), out->size());
  for (uint32_t v : words) wire_put_u32(&w, v);
  wire_put_identity(&w, &id);
  return derived;
}

// Sends a request with parameters to inst and turns its answer into one for
// the client. A TA process that dies answers TARGET_DEAD; a malformed answer
// (a fault of the TA runtime) is treated the same way.
ta_answer call_with_params(const std::shared_ptr<ta_instance> &inst, uint16_t kind, const std::vector<uint8_t> &head,
                           const request_params &params) {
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
    if (got.p[i].data_len > wire_answer_bytes(wire_answer_room(params.decoded.p[i]), got.p[i].size)) matches = false;
  if (!matches) {
    teesim_log_line("teesimd: TA %s answered with malformed parameters", inst->name.c_str());
    return failure(TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE, params);
  }
  return answer;
}

}  // namespace

wiped_bytes unchanged_params(const wire_params &sent) {
  wire_params echo = sent;
  for (wire_param &p : echo.p) p.data_len = 0;  // sizes as sent, no bytes: buffers stay as they are
  wiped_bytes out(wire_params_size(&echo));
  wire_writer w = wire_writer_make(out.data(), out.size());
  wire_put_params(&w, &echo);
  return out;
}

ta_answer open_session(const std::string &ta_dir, const uint8_t uuid[16], const client_peer &peer, uint32_t login,
                       const request_params &params, std::shared_ptr<ta_instance> *instance, uint32_t *session) {
  if (!client_login_supported(login)) return failure(TEEC_ERROR_NOT_SUPPORTED, TEEC_ORIGIN_TEE, params);
  const auto key = key_of(uuid);
  start_result found{nullptr, TEEC_SUCCESS, TEEC_ORIGIN_TEE};
  uint32_t id = 0;
  std::shared_ptr<start_gate> gate;
  {
    std::lock_guard<std::mutex> lock(registry_lock);
    if (std::shared_ptr<ta_instance> live = live_single(key))
      found = admit(live, peer.pid, &id);
    else
      gate = enter_gate(key);
  }
  if (gate) {
    found = start_or_join(ta_dir, uuid, peer.pid, *gate, &id);
    std::lock_guard<std::mutex> lock(registry_lock);
    leave_gate(key, gate);
  }
  if (!found.instance) return failure(found.result, found.origin, params);
  std::shared_ptr<ta_instance> inst = found.instance;
  std::vector<uint8_t> head;
  ta_answer answer = request_head({id}, peer, login, &head)
                         ? call_with_params(inst, kTaOpen, head, params)
                         : failure(TEEC_ERROR_OUT_OF_MEMORY, TEEC_ORIGIN_TEE, params);
  if (answer.result != TEEC_SUCCESS) {
    release(inst, id);
  } else {
    *instance = inst;
    *session = id;
  }
  return answer;
}

ta_answer invoke_session(const std::shared_ptr<ta_instance> &instance, uint32_t session, uint32_t command,
                         const client_peer &peer, uint32_t login, const request_params &params) {
  std::vector<uint8_t> head;
  if (!request_head({session, command}, peer, login, &head))
    return failure(TEEC_ERROR_OUT_OF_MEMORY, TEEC_ORIGIN_TEE, params);
  return call_with_params(instance, kTaInvoke, head, params);
}

void close_session(const std::shared_ptr<ta_instance> &instance, uint32_t session, const client_peer &peer,
                   uint32_t login) {
  // A session closes whatever its identity: one that cannot be derived goes
  // as the nil UUID.
  std::vector<uint8_t> head;
  request_head({session}, peer, login, &head);
  iovec part{head.data(), head.size()};
  uint32_t result;
  wiped_bytes reply;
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
