// ta_params.h - the TA's TEE_Param[4] rebuilt from a request frame, and the
// answer's parameters taken back from it.
#ifndef TEESIM_TA_PARAMS_H
#define TEESIM_TA_PARAMS_H

#include "tee_ta_api.h"

#include "wire.h"

namespace teesim {

// The TA's view of one request. Memref buffers live in the runtime's own
// memory (never the TA heap) and are owned here: INPUT and INOUT ones hold
// the client's bytes, OUTPUT ones zeros; VALUE_OUTPUT values are zero. A
// NULL memref stays NULL with its size.
struct ta_params {
  uint32_t types;
  TEE_Param params[TEE_NUM_PARAMS];
  uint8_t *owned[TEE_NUM_PARAMS];      // the buffers as allocated
  uint32_t sent_size[TEE_NUM_PARAMS];  // memref sizes as received
};

// Fills *out from a validated request. False when memory runs out (then
// nothing is left allocated).
bool ta_params_from_wire(const wire_params *in, ta_params *out);

// The answer: values as the TA left them; OUTPUT and INOUT memrefs with the
// size the TA left and, when it is within the size received, that many
// bytes from the runtime's buffer (none for a short buffer); INPUT memrefs
// with no bytes.
void ta_params_to_wire(const ta_params *in, wire_params *out);

// Wipes the buffers (they held what the client sent and the TA answered)
// and releases them.
void ta_params_release(ta_params *p);

}  // namespace teesim

#endif
