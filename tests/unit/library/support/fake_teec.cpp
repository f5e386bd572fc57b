#include "fake_teec.h"

#include <time.h>

#include <cstring>

FakeTee &fake_tee() {
  static FakeTee tee;
  return tee;
}

void reset_fake_tee() { fake_tee() = FakeTee{}; }

namespace {

bool is_memref(uint32_t t) {
  return t == TEEC_MEMREF_TEMP_INPUT || t == TEEC_MEMREF_TEMP_OUTPUT || t == TEEC_MEMREF_TEMP_INOUT;
}

FakeInvocation record(uint32_t command, const TEEC_Operation &op) {
  FakeInvocation inv{command, op.paramTypes, {}, {}, {}};
  for (int i = 0; i < 4; ++i) {
    const uint32_t t = TEEC_PARAM_TYPE_GET(op.paramTypes, i);
    if (is_memref(t)) {
      const auto &ref = op.params[i].tmpref;
      inv.sizes[i] = ref.size;
      if (ref.buffer != nullptr) {
        const auto *p = static_cast<const uint8_t *>(ref.buffer);
        inv.bytes[i].assign(p, p + ref.size);
      }
    } else {
      inv.values[i] = op.params[i].value;
    }
  }
  return inv;
}

}  // namespace

extern "C" {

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
