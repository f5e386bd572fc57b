// Shared memory for teesim's libteec: registered and allocated blocks.
//
// A TA runs in a process of its own, so a block is never mapped into it:
// references into a block travel as copies of their bytes at each
// invocation (operation_params.h), as a board's libteec does with a shadow
// buffer for memory it cannot share. What the functions check is what OP-TEE's
// libteec checks: a context and a block, flags of TEEC_MEM_INPUT and
// TEEC_MEM_OUTPUT only (at least one), a buffer to register.

#include <stdlib.h>
#include <string.h>

#include <tee_client_api.h>

namespace {

constexpr uint32_t kKnownFlags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;

// A block of size 0 still gets a buffer that is not NULL, as the Client API
// asks (it may be referred to, never read); OP-TEE's libteec rounds it up
// the same way.
constexpr size_t kLeastAllocation = 8;

bool acceptable(const TEEC_Context *context, const TEEC_SharedMemory *shm) {
  return context && shm && (shm->flags & kKnownFlags) && !(shm->flags & ~kKnownFlags);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context *context,
                                                                             TEEC_SharedMemory *shared_memory) {
  if (!acceptable(context, shared_memory) || !shared_memory->buffer) return TEEC_ERROR_BAD_PARAMETERS;
  shared_memory->allocated = nullptr;
  shared_memory->allocated_size = 0;
  return TEEC_SUCCESS;
}

__attribute__((visibility("default"))) TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context *context,
                                                                             TEEC_SharedMemory *shared_memory) {
  if (!acceptable(context, shared_memory)) return TEEC_ERROR_BAD_PARAMETERS;
  const size_t n = shared_memory->size < kLeastAllocation ? kLeastAllocation : shared_memory->size;
  void *block = calloc(1, n);
  if (!block) return TEEC_ERROR_OUT_OF_MEMORY;
  shared_memory->buffer = block;
  shared_memory->allocated = block;
  shared_memory->allocated_size = n;
  return TEEC_SUCCESS;
}

__attribute__((visibility("default"))) void TEEC_ReleaseSharedMemory(TEEC_SharedMemory *shared_memory) {
  if (!shared_memory) return;
  // An allocated block may have held a client's secrets (a stream's
  // plaintext): it goes back to the heap wiped.
  if (shared_memory->allocated) {
    explicit_bzero(shared_memory->allocated, shared_memory->allocated_size);
    free(shared_memory->allocated);
  }
  shared_memory->allocated = nullptr;
  shared_memory->allocated_size = 0;
  shared_memory->buffer = nullptr;
}

}  // extern "C"
