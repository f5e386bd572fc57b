// One request to the storage TA through the TEE Client API directly, with
// records and sizes chosen by the test rather than by the library.
#ifndef STORAGE_TEST_RAW_REQUEST_H
#define STORAGE_TEST_RAW_REQUEST_H

#include <tee_client_api.h>

#include "records.h"

struct RawAnswer {
  TEEC_Result result;
  uint32_t origin;
  uint32_t status;  // P3.a
};

// Opens a session to the storage TA, invokes command with types, P0 = p0 and
// P1, P2 = *p1, *p2 as memrefs (each may be null for TEEC_NONE), and closes.
// Output memrefs are written back into *p1 / *p2. A failure to open the
// session comes back as its result.
RawAnswer raw_storage_request(uint32_t command, uint32_t types, const Bytes &p0, Bytes *p1 = nullptr,
                              Bytes *p2 = nullptr);

#endif
