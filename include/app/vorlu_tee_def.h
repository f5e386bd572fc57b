/*
 * vorlu_tee_def.h - result codes, the byte-buffer descriptor and the stream
 * contexts of libvorlu_tee. C11 and C++.
 */
#ifndef VORLU_TEE_DEF_H
#define VORLU_TEE_DEF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define VT_ALIGNAS(n)               alignas(n)
#else
#define VT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define VT_ALIGNAS(n)               _Alignas(n)
#endif

/* Result of every exported function; 0 is success. Besides the codes below a
 * function returns TEE Client API results and TA status words unchanged. */
typedef uint32_t VT_Result;

/* clang-format off */
#define VT_ERR_BAD_PARAM   0xFF100001u /* a required pointer is null, an identifier is empty, an SM4 mode or operation is out of range */
#define VT_ERR_BAD_LENGTH  0xFF100002u /* a length lies outside the function's range, or an SM4 piece is not whole blocks */
#define VT_ERR_KEY_MISMATCH 0xFF100003u /* a private key signed what its public key, as given, does not verify */
#define VT_ERR_APP_DIGEST  0xFF101004u /* the caller fingerprint could not be computed */
#define VT_ERR_APP_PATH    0xFF101005u /* the executable path of the calling process could not be read */
/* TEE result by which a TA says that its detailed status is in P3.a; the
 * library replaces it by that status and never returns it itself. */
#define VT_ERR_TA_STATUS   0xFFFE0000u
/* clang-format on */

/* Status words of crypto_engine, returned as they are (see VT_ERR_TA_STATUS).
 *   VT_ERR_SM2_CIPHERTEXT_TOO_SHORT: an SM2 ciphertext of 96 bytes or fewer
 *     (no room for C1 || C3 || C2).
 *   VT_ERR_SM4_BAD_PADDING: the PKCS#7 padding of the last block of an SM4
 *     decryption does not hold (a wrong key or IV, a damaged or cut
 *     ciphertext); no plaintext of that piece is handed out. */
#define VT_ERR_SM2_CIPHERTEXT_TOO_SHORT 0xFF030002u
#define VT_ERR_SM4_BAD_PADDING          0xFF040001u

/* A byte buffer. Inputs are passed by value; outputs through a pointer, and a
 * buffer the library hands out comes from the heap and is released with
 * free(). On failure an output is set to NULL and 0. */
typedef struct {
  uint8_t *dptr;
  uint32_t dsize;
} VORLU_TEE_DATA;

/* Streaming SM3 context, allocated by vorlu_tee_algo_sm3_init and released by
 * the caller with free() once the stream has ended.
 *   content: the TA's hash state, opaque.
 *   ctx:     the stream's open session (a VORLU_TEE_CTX at its start), the
 *            shared memory its pieces travel through (allocated at init,
 *            released and wiped at the stream's end), and a 32-bit state
 *            word that tells an open stream from an ended one; an update
 *            or finalize on a stream that is not open returns
 *            TEEC_ERROR_BAD_STATE and touches nothing. */
typedef struct {
  VT_ALIGNAS(8) uint8_t content[128];
  uint8_t ctx[128];
} ALGO_SM3_CTX;

/* Streaming SM4 context, as ALGO_SM3_CTX with the TA's 256-byte cipher state
 * (key schedule, mode, CBC chaining value) in content. */
typedef struct {
  VT_ALIGNAS(8) uint8_t content[256];
  uint8_t ctx[128];
} ALGO_SM4_CTX;

typedef enum {
  SM4_MODE_ECB = 0,
  SM4_MODE_CBC = 1,
  SM4_MODE_MAX = 2 /* bound, not a mode */
} ALGO_SM4_OP_MODE;

typedef enum {
  SM4_CRYPTO_ENCRYPT = 0,
  SM4_CRYPTO_DECRYPT = 1,
  SM4_CRYPTO_MAX = 2 /* bound, not an operation */
} ALGO_SM4_OP_TYPE;

VT_STATIC_ASSERT(sizeof(ALGO_SM3_CTX) == 256, "ALGO_SM3_CTX is 128 + 128 bytes");
VT_STATIC_ASSERT(offsetof(ALGO_SM3_CTX, ctx) == 128, "ALGO_SM3_CTX.ctx at 128");
VT_STATIC_ASSERT(sizeof(ALGO_SM4_CTX) == 384, "ALGO_SM4_CTX is 256 + 128 bytes");
VT_STATIC_ASSERT(offsetof(ALGO_SM4_CTX, ctx) == 256, "ALGO_SM4_CTX.ctx at 256");

#endif /* VORLU_TEE_DEF_H */
