/*
 * sm4_sliced.h - the SM4 S-box and rounds of GB/T 32907 computed by logic
 * on bit slices, without table lookups: no memory index and no branch
 * depends on the key or the data, so these run in constant time. sm4.cpp
 * uses them for the key schedule, ECB and CBC decryption, and the portable
 * form of sm4_serial.h tau for its rounds.
 *
 * A slice is a word whose bit b belongs to block b: 32 blocks go through
 * the rounds at once. Their state is kept in 64-bit slices that pair bit k
 * of a word with bit k + 16, so that each operation does the work of 64 and
 * the S-box runs on two bytes of the 32 blocks at once. Lengths (block
 * counts) are public and decide the loops.
 */
#ifndef CRYPTO_ENGINE_SM4_SLICED_H
#define CRYPTO_ENGINE_SM4_SLICED_H

#include <stdint.h>

#define SM4_SLICED_BLOCKS 32

/* tau of GB/T 32907: the S-box on each of the four bytes of x, the four
 * through the logic at once. */
uint32_t sm4_sliced_tau(uint32_t x);

/* n blocks of in (1 <= n <= SM4_SLICED_BLOCKS) through the 32 rounds with
 * rk[0..31], then out block b = result b XOR c(b), where c(b) is zero when
 * chain is NULL (ECB), else c(0) = chain and c(b) = in block b - 1 (CBC
 * decryption). Every block is read before any is written, so in may be out;
 * chain (16 bytes) must not overlap out. The frame holds the 32 blocks'
 * state: 512 bytes. */
void sm4_sliced_blocks(const uint32_t rk[32], int32_t n, const uint8_t *in, uint8_t *out, const uint8_t *chain);

#endif /* CRYPTO_ENGINE_SM4_SLICED_H */
