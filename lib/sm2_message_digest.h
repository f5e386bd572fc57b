/*
 * sm2_message_digest.h - the SM2 message digest e = SM3(Z || M), with
 * Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) (GB/T 32918.2), hashed
 * by crypto_engine's SM3 commands on a session the caller holds open. The
 * library has no SM3 of its own: every byte goes to the TA, in pieces of at
 * most 4096 bytes, so the message may have any length. The session's block
 * of shared memory (stream_session.h) holds the TA's SM3 state, which stays
 * there from one command to the next, and one piece behind it.
 */
#ifndef VORLU_TEE_SM2_MESSAGE_DIGEST_H
#define VORLU_TEE_SM2_MESSAGE_DIGEST_H

#include <stdint.h>

#include "crypto_engine_ta.h"
#include "stream_session.h"
#include "vorlu_tee_client.h"

/* The block a session for sm2_message_digest is opened with:
 * stream_open(field, SM2_MESSAGE_DIGEST_BLOCK). */
inline constexpr size_t SM2_MESSAGE_DIGEST_BLOCK = SM3_CONTEXT_BLOB_SIZE + 4096;

/* e (32 bytes) for msg under the identifier id and the public key pub_key
 * (64 bytes, x then y), on the open session of field, opened with
 * SM2_MESSAGE_DIGEST_BLOCK bytes of shared memory. The caller has checked
 * the arguments: id.dsize at most SM2_ID_MAX_SIZE, and a pointer that is NULL
 * only for a length of 0. Returns 0, or the first exchange's failure as
 * map_standard_result gives it (e then not written). The session stays open
 * either way. */
VT_Result sm2_message_digest(StreamField &field, VORLU_TEE_DATA msg, VORLU_TEE_DATA id, const uint8_t *pub_key,
                             uint8_t *e);

#endif /* VORLU_TEE_SM2_MESSAGE_DIGEST_H */
