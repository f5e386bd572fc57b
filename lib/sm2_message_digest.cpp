#include "sm2_message_digest.h"

#include <cstring>

#include "crypto_engine_ta.h"
#include "result_mapping.h"

namespace {

// Where the block holds the TA's SM3 state and a piece (or the digest).
constexpr size_t kStateAt = 0;
constexpr size_t kPieceAt = SM3_CONTEXT_BLOB_SIZE;
constexpr uint32_t kPiece = SM2_MESSAGE_DIGEST_BLOCK - kPieceAt;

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

TEEC_Operation sm3_op(uint32_t types) {
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = types;
  return op;
}

// The state the TA starts leaves in the block, where each update takes and
// leaves it.
VT_Result sm3_start(StreamField &field) {
  TEEC_Operation op =
      sm3_op(TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_VALUE_OUTPUT)); /* 0x2006 */
  stream_set_ref(field, op, 0, kStateAt, SM3_CONTEXT_BLOB_SIZE);
  return map_standard_result(stream_invoke(field, CMD_SM3_INIT, &op), op);
}

// Feeds len bytes (none for 0) in pieces of at most kPiece bytes.
VT_Result sm3_feed(StreamField &field, const uint8_t *data, uint32_t len) {
  for (uint32_t done = 0; done < len;) {
    const uint32_t n = len - done < kPiece ? len - done : kPiece;
    TEEC_Operation op = sm3_op(TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_MEMREF_PARTIAL_INPUT, TEEC_NONE,
                                                TEEC_VALUE_OUTPUT)); /* 0x2057 */
    stream_set_ref(field, op, 0, kStateAt, SM3_CONTEXT_BLOB_SIZE);
    memcpy(stream_block(field) + kPieceAt, data + done, n);
    stream_set_ref(field, op, 1, kPieceAt, n);
    const VT_Result r = map_standard_result(stream_invoke(field, CMD_SM3_UPDATE, &op), op);
    if (r != 0) return r;
    done += n;
  }
  return 0;
}

VT_Result sm3_finish(StreamField &field, uint8_t *digest) {
  TEEC_Operation op = sm3_op(TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_NONE,
                                              TEEC_VALUE_OUTPUT)); /* 0x2065 */
  stream_set_ref(field, op, 0, kStateAt, SM3_CONTEXT_BLOB_SIZE);
  stream_set_ref(field, op, 1, kPieceAt, SM3_DIGEST_SIZE);
  const TEEC_Result done = stream_invoke(field, CMD_SM3_DO_FINAL, &op);
  // A digest of another size than 32 would leave bytes unwritten: refused.
  const size_t left = stream_take_output(field, op, 1, kPieceAt, digest, SM3_DIGEST_SIZE);
  const VT_Result r = map_standard_result(done, op);
  return r == 0 && left != SM3_DIGEST_SIZE ? TEEC_ERROR_BAD_FORMAT : r;
}

VT_Result identity_digest(StreamField &field, VORLU_TEE_DATA id, const uint8_t *pub_key, uint8_t *z) {
  const uint32_t bits = id.dsize * 8;
  const uint8_t entl[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  uint8_t tail[sizeof kCurveInZ + SM2_PUBKEY_SIZE];
  memcpy(tail, kCurveInZ, sizeof kCurveInZ);
  memcpy(tail + sizeof kCurveInZ, pub_key, SM2_PUBKEY_SIZE);
  VT_Result r = sm3_start(field);
  if (r == 0) r = sm3_feed(field, entl, sizeof entl);
  if (r == 0) r = sm3_feed(field, id.dptr, id.dsize);
  if (r == 0) r = sm3_feed(field, tail, sizeof tail);
  if (r == 0) r = sm3_finish(field, z);
  return r;
}

}  // namespace

VT_Result sm2_message_digest(StreamField &field, VORLU_TEE_DATA msg, VORLU_TEE_DATA id, const uint8_t *pub_key,
                             uint8_t *e) {
  uint8_t z[SM3_DIGEST_SIZE];
  VT_Result r = identity_digest(field, id, pub_key, z);
  if (r == 0) r = sm3_start(field);
  if (r == 0) r = sm3_feed(field, z, sizeof z);
  if (r == 0) r = sm3_feed(field, msg.dptr, msg.dsize);
  if (r == 0) r = sm3_finish(field, e);
  return r;
}
