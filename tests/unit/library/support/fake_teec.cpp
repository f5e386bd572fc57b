#include "fake_teec.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

FakeTee &fake_tee() {
  static FakeTee tee;
  return tee;
}

void reset_fake_tee() { fake_tee() = FakeTee{}; }

namespace {

bool is_temp_memref(uint32_t t) {
  return t == TEEC_MEMREF_TEMP_INPUT || t == TEEC_MEMREF_TEMP_OUTPUT || t == TEEC_MEMREF_TEMP_INOUT;
}

bool is_partial_memref(uint32_t t) {
  return t == TEEC_MEMREF_PARTIAL_INPUT || t == TEEC_MEMREF_PARTIAL_OUTPUT || t == TEEC_MEMREF_PARTIAL_INOUT;
}

// The temporary memref type a TA sees for type t (a whole reference's from
// its block's flags).
uint32_t seen_type(uint32_t t, const TEEC_Parameter &param) {
  if (is_partial_memref(t)) return t - (TEEC_MEMREF_PARTIAL_INPUT - TEEC_MEMREF_TEMP_INPUT);
  if (t == TEEC_MEMREF_WHOLE) return TEEC_MEMREF_TEMP_INPUT + (param.memref.parent->flags & 3) - 1;
  return t;
}

FakeInvocation record(uint32_t command, TEEC_Operation &op) {
  FakeInvocation inv{command, 0, {}, {}, {}, op.paramTypes, {}};
  for (int i = 0; i < 4; ++i) {
    const uint32_t t = TEEC_PARAM_TYPE_GET(op.paramTypes, i);
    inv.types |= seen_type(t, op.params[i]) << (4 * i);
    if (is_temp_memref(t) || is_partial_memref(t) || t == TEEC_MEMREF_WHOLE) {
      if (!is_temp_memref(t)) inv.blocks[i] = op.params[i].memref.parent;
      FakeMemref ref = fake_memref(op, i);
      inv.sizes[i] = *ref.size;
      if (ref.buffer != nullptr) inv.bytes[i].assign(ref.buffer, ref.buffer + *ref.size);
    } else {
      inv.values[i] = op.params[i].value;
    }
  }
  return inv;
}

}  // namespace

FakeMemref fake_memref(TEEC_Operation &op, int i) {
  const uint32_t t = TEEC_PARAM_TYPE_GET(op.paramTypes, i);
  if (is_temp_memref(t))
    return FakeMemref{static_cast<uint8_t *>(op.params[i].tmpref.buffer), &op.params[i].tmpref.size};
  TEEC_RegisteredMemoryReference &ref = op.params[i].memref;
  if (t == TEEC_MEMREF_WHOLE) {
    // The size a TA leaves in a whole reference comes back in memref.size.
    ref.size = ref.parent->size;
    return FakeMemref{static_cast<uint8_t *>(ref.parent->buffer), &ref.size};
  }
  return FakeMemref{static_cast<uint8_t *>(ref.parent->buffer) + ref.offset, &ref.size};
}

extern "C" {

TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context *, TEEC_SharedMemory *shm) {
  FakeTee &tee = fake_tee();
  ++tee.allocate_calls;
  if (tee.allocate_result != TEEC_SUCCESS) return tee.allocate_result;
  shm->buffer = calloc(1, shm->size ? shm->size : 1);
  tee.live_blocks.push_back(shm);
  return shm->buffer ? TEEC_SUCCESS : TEEC_ERROR_OUT_OF_MEMORY;
}

void TEEC_ReleaseSharedMemory(TEEC_SharedMemory *shm) {
  FakeTee &tee = fake_tee();
  ++tee.release_calls;
  std::erase(tee.live_blocks, shm);
  const auto *p = static_cast<const uint8_t *>(shm->buffer);
  tee.released_wiped.push_back(std::all_of(p, p + shm->size, [](uint8_t b) { return b == 0; }));
  free(shm->buffer);
  shm->buffer = nullptr;
}

TEEC_Result TEEC_InitializeContext(const char *, TEEC_Context *context) {
  FakeTee &tee = fake_tee();
  ++tee.init_calls;
  context->fd = tee.init_result == TEEC_SUCCESS ? 3 : -1;
  return tee.init_result;
}

void TEEC_FinalizeContext(TEEC_Context *context) {
  ++fake_tee().finalize_calls;
  context->fd = -1;
}

TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session, const TEEC_UUID *destination,
                             uint32_t connectionMethod, const void *, TEEC_Operation *, uint32_t *returnOrigin) {
  FakeTee &tee = fake_tee();
  ++tee.open_calls;
  tee.openings.push_back(FakeOpening{*destination, connectionMethod});
  session->ctx = context;
  session->session_id = 1;
  if (returnOrigin != nullptr) *returnOrigin = tee.open_origin;
  const size_t scripted = static_cast<size_t>(tee.open_calls - 1);
  return scripted < tee.open_script.size() ? tee.open_script[scripted] : tee.open_result;
}

void TEEC_CloseSession(TEEC_Session *) { ++fake_tee().close_calls; }

TEEC_Result TEEC_InvokeCommand(TEEC_Session *, uint32_t commandID, TEEC_Operation *operation, uint32_t *returnOrigin) {
  FakeTee &tee = fake_tee();
  tee.invocations.push_back(record(commandID, *operation));
  uint32_t origin = TEEC_ORIGIN_TRUSTED_APP;
  const TEEC_Result r = tee.on_invoke ? tee.on_invoke(commandID, *operation, origin) : TEEC_SUCCESS;
  if (returnOrigin != nullptr) *returnOrigin = origin;
  return r;
}

// Takes the place of libc's for the library: pauses are recorded, not slept.
int nanosleep(const struct timespec *requested, struct timespec *) {
  fake_tee().pauses_us.push_back(static_cast<uint64_t>(requested->tv_sec) * 1000000 +
                                 static_cast<uint64_t>(requested->tv_nsec) / 1000);
  return 0;
}

}  // extern "C"
