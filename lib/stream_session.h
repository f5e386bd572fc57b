/*
 * stream_session.h - the crypto_engine session that an SM3 or SM4 stream
 * keeps open from init to its end, held in the 128-byte ctx field of the
 * stream context: a VORLU_TEE_CTX, the stream's shared memory, a state word.
 *
 * Only a context whose state word says open is ever used with its session,
 * so a stream that has ended (or a context the library never opened) is
 * refused instead of touching a closed connection.
 *
 * Shared memory once per stream: on a board a temporary memory reference
 * costs the registration and the release of shared memory at every
 * invocation, which for 4096-byte pieces costs more than the work. A stream
 * opened with a block size allocates one block of shared memory
 * (TEEC_AllocateSharedMemory) at its opening and releases it at its end,
 * wiped first; each invocation copies its inputs into the block and sends
 * partial references into it (TEEC_MEMREF_PARTIAL_*), so the TA sees the
 * same memory references, of the same sizes and bytes, as temporary ones
 * would give it.
 */
#ifndef VORLU_TEE_STREAM_SESSION_H
#define VORLU_TEE_STREAM_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "vorlu_tee_client.h"

using StreamField = uint8_t[128];

/* Opens a session to crypto_engine in field (zero-filled, 8-byte aligned, as
 * in a context from calloc), with a block of block_size bytes of shared
 * memory when block_size > 0. 0: the stream is open; else the failure (of
 * the session's opening, or TEEC_ERROR_OUT_OF_MEMORY for the block, the
 * session then closed again), and the field says not open. */
VT_Result stream_open(StreamField &field, size_t block_size = 0);

/* True when field holds an open session. */
bool stream_is_open(const StreamField &field);

/* invoke_inited_tee_command on the open session of field. */
VT_Result stream_invoke(StreamField &field, uint32_t command_id, TEEC_Operation *op);

/* The open stream's block: block_size bytes. */
uint8_t *stream_block(StreamField &field);

/* Sets op.params[index] to a partial reference of type (a
 * TEEC_MEMREF_PARTIAL_* type, which the caller puts in op.paramTypes) to
 * size bytes at offset in the block; offset + size <= block_size. */
void stream_set_ref(StreamField &field, TEEC_Operation &op, int index, size_t offset, size_t size);

/* After an invocation: copies what the TA left in the output reference
 * op.params[index] (at offset in the block) to dest, a buffer of room bytes,
 * as libteec copies an output back to a temporary buffer: only when the size
 * the TA left fits the room. Returns that size. */
size_t stream_take_output(StreamField &field, const TEEC_Operation &op, int index, size_t offset, void *dest,
                          size_t room);

/* Closes the session of an open field, wipes and releases its block, and
 * marks it ended; a field that is not open is left alone. */
void stream_close(StreamField &field);

#endif /* VORLU_TEE_STREAM_SESSION_H */
