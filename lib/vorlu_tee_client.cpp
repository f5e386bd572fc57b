// TEE transport (sessions, invocations, their stderr lines) and the caller
// fingerprint with its once-per-process cache.
#include "vorlu_tee_client.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "busy_queue.h"
#include "busy_wait.h"
#include "ta_uuids.h"
#include "vt_export.h"

namespace {

constexpr size_t kPathBufferSize = 4096;
constexpr size_t kUuidLineSize = 128;
constexpr unsigned kDigestSize = 32;

// "UUID: { ... }} " (with its trailing blank), cut to fit the buffer.
void format_uuid_line(char (&line)[kUuidLineSize], const TEEC_UUID *u) {
  memset(line, 0, sizeof line);
  snprintf(line, sizeof line,
           "UUID: { 0x%.8x 0x%.4x 0x%.4x { 0x%.2x 0x%.2x 0x%.2x 0x%.2x 0x%.2x 0x%.2x 0x%.2x 0x%.2x }} ", u->timeLow,
           u->timeMid, u->timeHiAndVersion, u->clockSeqAndNode[0], u->clockSeqAndNode[1], u->clockSeqAndNode[2],
           u->clockSeqAndNode[3], u->clockSeqAndNode[4], u->clockSeqAndNode[5], u->clockSeqAndNode[6],
           u->clockSeqAndNode[7]);
}

// The fingerprint cache: filled exactly once per process (failures
// included); call_once publishes auth_res and auth_digest to every caller.
std::once_flag auth;
VT_Result auth_res;
uint8_t auth_digest[kDigestSize];

void compute_fingerprint() {
  char app_path[kPathBufferSize] = {};
  if (get_current_app_path(app_path) != 0) {
    auth_res = VT_ERR_APP_PATH;
    return;
  }
  uint8_t digest[kDigestSize] = {};
  if (get_finger_sm3_digst(reinterpret_cast<unsigned char *>(app_path), static_cast<int>(strlen(app_path)), digest) !=
      0) {
    auth_res = VT_ERR_APP_DIGEST;
    return;
  }
  memcpy(auth_digest, digest, sizeof digest);
  auth_res = 0;
}

// The login of a session: the storage TA keys its records by the client
// identity the TEE derives from the caller (on a board, the Linux TEE driver
// derives it from the uid for TEEC_LOGIN_USER), so its sessions log in as
// the user; crypto_engine keeps nothing per client and is opened public.
uint32_t login_for(const TEEC_UUID &uuid) {
  const TEEC_UUID storage = STORAGE_TA_UUID;
  const bool is_storage = uuid.timeLow == storage.timeLow && uuid.timeMid == storage.timeMid &&
                          uuid.timeHiAndVersion == storage.timeHiAndVersion &&
                          memcmp(uuid.clockSeqAndNode, storage.clockSeqAndNode, sizeof storage.clockSeqAndNode) == 0;
  return is_storage ? TEEC_LOGIN_USER : TEEC_LOGIN_PUBLIC;
}

// TEEC_OpenSession on an initialised context; a TA that answers
// TEEC_ERROR_BUSY is asked again after the pauses of busy_wait.h, so that
// only the attempt that finally fails reaches the caller. The threads of
// this process that wait for the same TA ask in turn (busy_queue.h); time
// spent in the queue counts against the bound like the pauses.
TEEC_Result open_session_waiting(VORLU_TEE_CTX *ctx, TEEC_UUID *uuid, uint32_t *origin) {
  const uint32_t login = login_for(*uuid);
  TEEC_Result r = TEEC_OpenSession(&ctx->ctx, &ctx->sess, uuid, login, nullptr, nullptr, origin);
  if (r != TEEC_ERROR_BUSY) return r;
  const uint64_t bound_us = uint64_t{busy_wait_bound_ms()} * 1000;
  const uint64_t ticket = busy_queue_join(*uuid);
  uint64_t spent_us = 0;  // pauses and time queued behind other threads
  while (r == TEEC_ERROR_BUSY && spent_us < bound_us) {
    const int64_t queued_us = busy_queue_wait_turn(*uuid, ticket, bound_us - spent_us);
    if (queued_us < 0) break;
    spent_us += static_cast<uint64_t>(queued_us);
    const uint64_t pause = busy_pause_us(spent_us, bound_us);
    if (pause == 0) break;
    busy_pause(pause);
    spent_us += pause;
    r = TEEC_OpenSession(&ctx->ctx, &ctx->sess, uuid, login, nullptr, nullptr, origin);
  }
  busy_queue_leave(ticket);
  return r;
}

}  // namespace

extern "C" {

VT_API VT_Result init_tee_session(VORLU_TEE_CTX *ctx, TEEC_UUID *uuid) {
  if (ctx == nullptr || uuid == nullptr) {
    fputs(strerror(EINVAL), stderr);
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  TEEC_Result r = TEEC_InitializeContext(nullptr, &ctx->ctx);
  if (r != TEEC_SUCCESS) {
    fprintf(stderr, "TEEC_InitializeContext failed with code 0x%x", r);
    return r;
  }
  uint32_t origin = 0;
  r = open_session_waiting(ctx, uuid, &origin);
  if (r != TEEC_SUCCESS) {
    char line[kUuidLineSize];
    format_uuid_line(line, uuid);
    fprintf(stderr, "%s TEEC_Opensession failed with code 0x%x origin 0x%x", line, r, origin);
    TEEC_FinalizeContext(&ctx->ctx);
    return r;
  }
  return 0;
}

VT_API void terminate_tee_session(VORLU_TEE_CTX *ctx) {
  if (ctx == nullptr) return;
  TEEC_CloseSession(&ctx->sess);
  TEEC_FinalizeContext(&ctx->ctx);
}

VT_API VT_Result invoke_inited_tee_command(VORLU_TEE_CTX *ctx, uint32_t commandID, TEEC_Operation *operation) {
  if (ctx == nullptr || operation == nullptr) return TEEC_ERROR_BAD_PARAMETERS;
  uint32_t origin = 0;
  const TEEC_Result r = TEEC_InvokeCommand(&ctx->sess, commandID, operation, &origin);
  if (r != TEEC_SUCCESS) fprintf(stderr, "TEEC_InvokeCommand [0x%.2x] failed: 0x%x / %u\n", commandID, r, origin);
  return r;
}

VT_API VT_Result invoke_tee_command(TEEC_UUID *uuid, uint32_t commandID, TEEC_Operation *operation) {
  if (uuid == nullptr || operation == nullptr) return TEEC_ERROR_BAD_PARAMETERS;
  VORLU_TEE_CTX ctx{};
  TEEC_Result r = init_tee_session(&ctx, uuid);
  if (r != TEEC_SUCCESS) {
    // Continues the line that init_tee_session left without a newline.
    fprintf(stderr, "init tee session failed: 0x%x\n", r);
    return r;
  }
  uint32_t origin = 0;
  r = TEEC_InvokeCommand(&ctx.sess, commandID, operation, &origin);
  if (r != TEEC_SUCCESS) {
    char line[kUuidLineSize];
    format_uuid_line(line, uuid);
    fprintf(stderr, "%s TEEC_InvokeCommand [0x%.2x] failed: 0x%x / %u\n", line, commandID, r, origin);
  }
  terminate_tee_session(&ctx);
  return r;
}

VT_API void print_vorlu_tee_data(const char *, VORLU_TEE_DATA) {}

VT_API VT_Result check_app_sign(uint8_t *digest) {
  std::call_once(auth, compute_fingerprint);
  // After a failure the cached digest is 32 zero bytes; copying it keeps
  // every call alike. A null digest only reads the result.
  if (digest != nullptr) memcpy(digest, auth_digest, sizeof auth_digest);
  return auth_res;
}

VT_API int get_current_app_path(char *app_path) {
  if (app_path == nullptr) return -1;
  char exe_path[32] = {};
  snprintf(exe_path, sizeof exe_path, "/proc/%d/exe", static_cast<int>(getpid()));
  // The zero fill terminates any target shorter than the buffer; readlink
  // adds no terminator of its own.
  char *target = static_cast<char *>(calloc(kPathBufferSize, 1));
  if (target == nullptr) return -1;
  const ssize_t n = readlink(exe_path, target, kPathBufferSize);
  if (n < 0) {
    fprintf(stderr, "%s: %s\n", exe_path, strerror(errno));
    free(target);
    return -1;
  }
  // A target of 4096 bytes or more is cut to its first 4095.
  memset(app_path, 0, kPathBufferSize);
  memcpy(app_path, target, static_cast<size_t>(n) < kPathBufferSize - 1 ? static_cast<size_t>(n) : kPathBufferSize - 1);
  app_path[kPathBufferSize - 1] = '\0';
  free(target);
  return 0;
}

VT_API int get_finger_sm3_digst(unsigned char *finger, int len, uint8_t *digest) {
  if (finger == nullptr || len <= 0 || digest == nullptr) return -1;
  memset(digest, 0, kDigestSize);
  const EVP_MD *md = EVP_sm3();
  EVP_MD_CTX *mctx = EVP_MD_CTX_new();
  if (md == nullptr || mctx == nullptr) {
    fputs("Failed to get sm3 algo\n", stderr);
    EVP_MD_CTX_free(mctx);
    return -2;
  }
  // Finalised into a buffer of the largest digest size, so that a method
  // answering with another length cannot write past the caller's 32 bytes.
  unsigned char out[EVP_MAX_MD_SIZE] = {};
  unsigned int out_len = 0;
  EVP_DigestInit_ex(mctx, md, nullptr);
  EVP_DigestUpdate(mctx, finger, static_cast<size_t>(len));
  EVP_DigestFinal_ex(mctx, out, &out_len);
  EVP_MD_CTX_free(mctx);
  if (out_len != kDigestSize) {
    // finger need not be zero-terminated: print at most len bytes of it.
    fprintf(stderr, "Failed to get sm3 value for %.*s\n", len, reinterpret_cast<const char *>(finger));
    return -3;
  }
  memcpy(digest, out, kDigestSize);
  return 0;
}

}  // extern "C"
