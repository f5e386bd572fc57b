/*
 * sm3.h - the SM3 hash of GB/T 32905: incremental hashing over a record the
 * caller owns, a one-shot digest, and HMAC-SM3 on the same record.
 *
 * Nothing here allocates or reports a failure; preconditions are the
 * caller's to keep. Lengths are signed 32-bit byte counts; a length of zero
 * or less feeds nothing. Pointers to data may be null only when the length
 * is zero or less. The hash itself has no secret-dependent branches or table
 * lookups; the keyed functions branch on the key length only.
 *
 * The record is plain data without pointers: it can be copied byte for byte
 * and resumed later. Plain hashing touches only bytes 0..103 (counters,
 * chaining value, pending block) and never the pads, so a record saved as
 * its first 128 bytes and restored into a zeroed record continues the hash
 * exactly.
 *
 * A block may be secret (SM2 encryption hashes its shared point): the
 * compression wipes the words of its message expansion before returning.
 */
#ifndef CRYPTO_ENGINE_SM3_H
#define CRYPTO_ENGINE_SM3_H

#include <stddef.h>
#include <stdint.h>

#define SM3_BLOCK_BYTES  64
#define SM3_DIGEST_BYTES 32

struct sm3_hash_state {
  uint32_t count_low;    /* bytes absorbed since init, low 32 bits */
  uint32_t count_high;   /* high 32 bits; the count is kept modulo 2^64 */
  uint32_t chain[8];     /* chaining value V, words A..H, native byte order */
  uint8_t pending[64];   /* incomplete block: the first count_low % 64 bytes are valid */
  uint8_t inner_pad[64]; /* keyed hash only: key XOR 0x36 */
  uint8_t outer_pad[64]; /* keyed hash only: key XOR 0x5C */
};

static_assert(sizeof(sm3_hash_state) == 232, "sm3_hash_state is 232 bytes");
static_assert(offsetof(sm3_hash_state, count_low) == 0, "count_low at 0");
static_assert(offsetof(sm3_hash_state, count_high) == 4, "count_high at 4");
static_assert(offsetof(sm3_hash_state, chain) == 8, "chain at 8");
static_assert(offsetof(sm3_hash_state, pending) == 40, "pending at 40");
static_assert(offsetof(sm3_hash_state, inner_pad) == 104, "inner_pad at 104");
static_assert(offsetof(sm3_hash_state, outer_pad) == 168, "outer_pad at 168");

/* Starts a hash: both counters 0, chain = the SM3 initial value. pending and
 * the pads are left as they are. */
void sm3_hash_init(sm3_hash_state *state);

/* Feeds len bytes of data (nothing if len <= 0: the record is unchanged).
 * Whole blocks are compressed straight from data; the rest goes to pending.
 * data may lie in the record's pads (absorbing never writes them) but must
 * not overlap the rest of the record. */
void sm3_hash_absorb(sm3_hash_state *state, const uint8_t *data, int32_t len);

/* Pads with the 64-bit bit length (byte count * 8 mod 2^64), processes the
 * last block(s) and writes the 32-byte big-endian digest to out. The record
 * is neither reset nor wiped: it must be initialised again before reuse.
 * out may not overlap the record. */
void sm3_hash_finalize(sm3_hash_state *state, uint8_t out[32]);

/* One application of the compression function CF to state->chain; the
 * counters and pending are not touched. block may be state->pending. */
void sm3_compress(sm3_hash_state *state, const uint8_t block[64]);

/* out = SM3(data[0..len)) on a record of its own, which is zeroed after use.
 * out may overlap data (it is written last). */
void sm3_digest(const uint8_t *data, int32_t len, uint8_t out[32]);

/* Starts HMAC-SM3 with key[0..key_len): a key longer than 64 bytes is
 * replaced by its SM3 digest; a key_len <= 0 is the empty key. Fills both
 * pads, initialises the record and absorbs inner_pad. Message bytes then go
 * in with sm3_hash_absorb. */
void sm3_keyed_init(sm3_hash_state *state, const uint8_t *key, int32_t key_len);

/* Ends HMAC-SM3 started by sm3_keyed_init: out = SM3(outer_pad || inner
 * digest). The inner digest is wiped; the record holds a consumed state. */
void sm3_keyed_finalize(sm3_hash_state *state, uint8_t out[32]);

/* out = HMAC-SM3(key, data) on a record of its own, zeroed after use. */
void sm3_keyed_digest(const uint8_t *key, int32_t key_len, const uint8_t *data, int32_t len, uint8_t out[32]);

#endif /* CRYPTO_ENGINE_SM3_H */
