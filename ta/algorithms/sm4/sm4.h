/*
 * sm4.h - the SM4 block cipher of GB/T 32907 (128-bit key and block, 32
 * rounds), its key schedule for either direction, and ECB and CBC over whole
 * blocks. Padding is not done here.
 *
 * Nothing here allocates or reports a failure; preconditions are the
 * caller's to keep. Every operation runs in constant time: no memory index
 * and no branch depends on the key, the IV or the data.
 *  - key schedule (sm4_expand_key and the two sm4_set_*_key): the S-box is
 *    computed by logic (sm4_sliced.h);
 *  - ECB and CBC decryption: the blocks go through the rounds 32 at a time
 *    on bit slices (sm4_sliced.h);
 *  - CBC encryption and sm4_crypt_block: one block at a time (each CBC
 *    block needs the one before), in the fastest constant-time form of
 *    sm4_serial.h the processor has.
 *
 * Keys, blocks and IVs are 16-byte strings, read and written as four
 * big-endian 32-bit words.
 */
#ifndef CRYPTO_ENGINE_SM4_H
#define CRYPTO_ENGINE_SM4_H

#include <stddef.h>
#include <stdint.h>

#define SM4_DIRECTION_ENCRYPT 1
#define SM4_DIRECTION_DECRYPT 0

struct sm4_key_schedule {
  int32_t direction;       /* SM4_DIRECTION_ENCRYPT or SM4_DIRECTION_DECRYPT */
  uint32_t round_keys[32]; /* rk0..rk31 in the order every block operation uses them */
};

static_assert(offsetof(sm4_key_schedule, direction) == 0, "direction at 0");
static_assert(offsetof(sm4_key_schedule, round_keys) == 4, "round_keys at 4");
static_assert(sizeof(sm4_key_schedule) == 132, "sm4_key_schedule is 132 bytes");

/* direction = SM4_DIRECTION_ENCRYPT, round_keys = sm4_expand_key(key). */
void sm4_set_encrypt_key(sm4_key_schedule *schedule, const uint8_t key[16]);

/* direction = SM4_DIRECTION_DECRYPT, round_keys = sm4_expand_key(key) in
 * reverse order. */
void sm4_set_decrypt_key(sm4_key_schedule *schedule, const uint8_t key[16]);

/* rk[0..31] = the round keys of key, in encryption order. */
void sm4_expand_key(uint32_t rk[32], const uint8_t key[16]);

/* out = one block of in through 32 rounds with rk[0..31] in that order
 * (encryption keys encrypt, reversed keys decrypt). in and out may be the
 * same buffer; partial overlap is not allowed. */
void sm4_crypt_block(const uint32_t rk[32], const uint8_t in[16], uint8_t out[16]);

/* ECB over len bytes: sm4_crypt_block on each 16-byte block in turn with the
 * schedule's round keys. Precondition: len >= 0 and a multiple of 16 (a
 * trailing partial block is not processed); len 0 writes nothing. in and out
 * may be the same buffer. */
void sm4_ecb_crypt(const sm4_key_schedule *schedule, int32_t len, const uint8_t *in, uint8_t *out);

/* CBC over len bytes: encrypts when direction is SM4_DIRECTION_ENCRYPT,
 * decrypts for any other value (the schedule must match: encryption or
 * decryption keys). iv is read and updated in place: afterwards it holds the
 * last ciphertext block processed, so a later call continues the chain.
 * Precondition: len >= 0 and a multiple of 16 (a trailing partial block is
 * not processed); len 0 writes nothing and leaves iv unchanged. in and out
 * may be the same buffer; iv must not overlap in or out. */
void sm4_cbc_crypt(const sm4_key_schedule *schedule, int32_t direction, int32_t len, uint8_t iv[16], const uint8_t *in,
                   uint8_t *out);

#endif /* CRYPTO_ENGINE_SM4_H */
