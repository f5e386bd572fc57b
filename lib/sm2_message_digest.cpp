#include "sm2_message_digest.h"

#include <cstring>

#include "crypto_engine_ta.h"
#include "crypto_requests.h"
#include "result_mapping.h"

namespace {

// The largest piece one SM3 update carries.
constexpr uint32_t kPiece = 4096;

// a, b, xG and yG of the SM2 curve (GB/T 32918.5), 32 bytes each, big-endian,
// as they enter Z.
constexpr uint8_t kCurveInZ[128] = {
    // a = p - 3
    0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  //
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfc,  //
    // b
    0x28, 0xe9, 0xfa, 0x9e, 0x9d, 0x9f, 0x5e, 0x34, 0x4d, 0x5a, 0x9e, 0x4b, 0xcf, 0x65, 0x09, 0xa7,  //
    0xf3, 0x97, 0x89, 0xf5, 0x15, 0xab, 0x8f, 0x92, 0xdd, 0xbc, 0xbd, 0x41, 0x4d, 0x94, 0x0e, 0x93,  //
    // xG
    0x32, 0xc4, 0xae, 0x2c, 0x1f, 0x19, 0x81, 0x19, 0x5f, 0x99, 0x04, 0x46, 0x6a, 0x39, 0xc9, 0x94,  //
    0x8f, 0xe3, 0x0b, 0xbf, 0xf2, 0x66, 0x0b, 0xe1, 0x71, 0x5a, 0x45, 0x89, 0x33, 0x4c, 0x74, 0xc7,  //
    // yG
    0xbc, 0x37, 0x36, 0xa2, 0xf4, 0xf6, 0x77, 0x9c, 0x59, 0xbd, 0xce, 0xe3, 0x6b, 0x69, 0x21, 0x53,  //
    0xd0, 0xa9, 0x87, 0x7c, 0xc6, 0x2a, 0x47, 0x40, 0x02, 0xdf, 0x32, 0xe5, 0x21, 0x39, 0xf0, 0xa0,  //
};

// The TA's SM3 state between exchanges, on the caller's session.
struct Sm3Run {
  StreamField &field;
  uint8_t blob[SM3_CONTEXT_BLOB_SIZE];
};

VT_Result sm3_start(Sm3Run &run) {
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2006 */
  set_memref(op, 0, run.blob, sizeof run.blob);
  return map_standard_result(stream_invoke(run.field, CMD_SM3_INIT, &op), op);
}

// Feeds len bytes (none for 0) in pieces of at most kPiece bytes.
VT_Result sm3_feed(Sm3Run &run, const uint8_t *data, uint32_t len) {
  for (uint32_t done = 0; done < len;) {
    const uint32_t n = len - done < kPiece ? len - done : kPiece;
    TEEC_Operation op;
    memset(&op, 0, sizeof op);
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2057 */
    set_memref(op, 0, run.blob, sizeof run.blob);
    set_memref(op, 1, data + done, n);
    const VT_Result r = map_standard_result(stream_invoke(run.field, CMD_SM3_UPDATE, &op), op);
    if (r != 0) return r;
    done += n;
  }
  return 0;
}

VT_Result sm3_finish(Sm3Run &run, uint8_t *digest) {
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes =
      TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_VALUE_OUTPUT); /* 0x2065 */
  set_memref(op, 0, run.blob, sizeof run.blob);
  set_memref(op, 1, digest, SM3_DIGEST_SIZE);
  return map_standard_result(stream_invoke(run.field, CMD_SM3_DO_FINAL, &op), op);
}

VT_Result identity_digest(Sm3Run &run, VORLU_TEE_DATA id, const uint8_t *pub_key, uint8_t *z) {
  const uint32_t bits = id.dsize * 8;
  const uint8_t entl[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  uint8_t tail[sizeof kCurveInZ + SM2_PUBKEY_SIZE];
  memcpy(tail, kCurveInZ, sizeof kCurveInZ);
  memcpy(tail + sizeof kCurveInZ, pub_key, SM2_PUBKEY_SIZE);
  VT_Result r = sm3_start(run);
  if (r == 0) r = sm3_feed(run, entl, sizeof entl);
  if (r == 0) r = sm3_feed(run, id.dptr, id.dsize);
  if (r == 0) r = sm3_feed(run, tail, sizeof tail);
  if (r == 0) r = sm3_finish(run, z);
  return r;
}

}  // namespace

VT_Result sm2_message_digest(StreamField &field, VORLU_TEE_DATA msg, VORLU_TEE_DATA id, const uint8_t *pub_key,
                             uint8_t *e) {
  Sm3Run run{field, {}};
  uint8_t z[SM3_DIGEST_SIZE];
  VT_Result r = identity_digest(run, id, pub_key, z);
  if (r == 0) r = sm3_start(run);
  if (r == 0) r = sm3_feed(run, z, sizeof z);
  if (r == 0) r = sm3_feed(run, msg.dptr, msg.dsize);
  if (r == 0) r = sm3_finish(run, e);
  return r;
}
