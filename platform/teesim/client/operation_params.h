// operation_params.h - a TEEC_Operation's parameters on the wire and the
// TA's answer back into them, as OP-TEE's libteec carries them.
//
// Values and temporary memory references travel as they are. References
// into shared memory (TEEC_MEMREF_WHOLE, TEEC_MEMREF_PARTIAL_*) travel as
// the temporary memref of the same direction over their bytes in the block:
// the TA sees an INPUT, OUTPUT or INOUT memref either way, as on OP-TEE, and
// the wire, the daemon and the TA runtime know only temporary memrefs.
#ifndef TEESIM_OPERATION_PARAMS_H
#define TEESIM_OPERATION_PARAMS_H

#include <tee_client_api.h>

#include "wire.h"

namespace teesim {

// Builds the wire form of op's parameters (op may be NULL: no parameters).
// TEEC_ERROR_BAD_PARAMETERS for types teesim does not carry, a NULL input
// buffer with a non-zero size, and shared-memory references that break the
// rules of tee_client_api.h (no block or a released one, a direction its
// flags do not allow, a partial range outside it); TEEC_ERROR_EXCESS_DATA
// for a memref over the bound. An OUTPUT memref may be NULL with a size: the
// TA then sees exactly that and can answer with the size it needs.
TEEC_Result params_from_operation(const TEEC_Operation *op, wire_params *out);

// Writes the TA's outputs back into op. False when the answer does not
// match what was sent (then nothing is written). A memref gets the size the
// TA left and, when that fits the room it was sent with, that many bytes at
// its place (a temporary buffer, or its range of the block); a short-buffer
// answer brings no bytes, so the client's memory keeps what it held, as on
// OP-TEE.
bool apply_answer(TEEC_Operation *op, const wire_params *sent, const wire_params *got);

}  // namespace teesim

#endif
