#include "stream_session.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "secret_memory.h"
#include "ta_uuids.h"

namespace {

// Any value other than kOpen means "not open": the zero of a fresh context,
// kEnded after the stream's end.
constexpr uint32_t kOpen = 0x4f50454eu;   // "OPEN"
constexpr uint32_t kEnded = 0x454e4445u;  // "ENDE"

struct StreamSession {
  VORLU_TEE_CTX tee;
  TEEC_SharedMemory block;  // buffer NULL: none
  uint32_t state;
};
static_assert(sizeof(StreamSession) <= sizeof(StreamField), "the session, its block and its state fit in ctx");
static_assert(alignof(StreamSession) <= 8, "ctx fields are 8-byte aligned");

StreamSession *session_of(StreamField &field) { return std::launder(reinterpret_cast<StreamSession *>(field)); }

}  // namespace

VT_Result stream_open(StreamField &field, size_t block_size) {
  StreamSession *s = new (field) StreamSession{};
  s->state = kEnded;
  TEEC_UUID uuid = CRYPTO_TA_UUID;
  VT_Result r = init_tee_session(&s->tee, &uuid);
  if (r != 0) return r;
  if (block_size > 0) {
    s->block.size = block_size;
    s->block.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
    r = TEEC_AllocateSharedMemory(&s->tee.ctx, &s->block);
    if (r != TEEC_SUCCESS) {
      s->block.buffer = nullptr;
      terminate_tee_session(&s->tee);
      return TEEC_ERROR_OUT_OF_MEMORY;
    }
  }
  s->state = kOpen;
  return 0;
}

bool stream_is_open(const StreamField &field) {
  // Read by bytes: a context that never held a session has no StreamSession.
  uint32_t state;
  memcpy(&state, field + offsetof(StreamSession, state), sizeof state);
  return state == kOpen;
}

VT_Result stream_invoke(StreamField &field, uint32_t command_id, TEEC_Operation *op) {
  return invoke_inited_tee_command(&session_of(field)->tee, command_id, op);
}

uint8_t *stream_block(StreamField &field) { return static_cast<uint8_t *>(session_of(field)->block.buffer); }

void stream_set_ref(StreamField &field, TEEC_Operation &op, int index, size_t offset, size_t size) {
  op.params[index].memref.parent = &session_of(field)->block;
  op.params[index].memref.offset = offset;
  op.params[index].memref.size = size;
}

size_t stream_take_output(StreamField &field, const TEEC_Operation &op, int index, size_t offset, void *dest,
                          size_t room) {
  const size_t left = op.params[index].memref.size;
  if (left <= room && left > 0) memcpy(dest, stream_block(field) + offset, left);
  return left;
}

void stream_close(StreamField &field) {
  if (!stream_is_open(field)) return;
  StreamSession *s = session_of(field);
  // The block held plaintexts and the stream's state; a board's libteec
  // releases it as it is.
  if (s->block.buffer != nullptr) {
    wipe_secret(s->block.buffer, s->block.size);
    TEEC_ReleaseSharedMemory(&s->block);
  }
  terminate_tee_session(&s->tee);
  s->state = kEnded;
}
