/*
 * crypto_engine_ta.h - the command interface of crypto_engine, shared by the
 * TA and the client library: UUID, command IDs, fixed buffer sizes and the
 * status convention. C11 and C++; no TEE header needed.
 */
#ifndef CRYPTO_ENGINE_TA_H
#define CRYPTO_ENGINE_TA_H

#include <stdint.h>

/* c6c53aba-9669-4668-a7f2-205629d00f88 */
/* clang-format off */
#define CRYPTO_TA_UUID_VALUE \
  { 0xc6c53aba, 0x9669, 0x4668, { 0xa7, 0xf2, 0x20, 0x56, 0x29, 0xd0, 0x0f, 0x88 } }
/* clang-format on */

/* Command IDs */
#define CMD_SM2_GEN_KEY  1u
#define CMD_SM2_SIGN     2u
#define CMD_SM2_VERIFY   3u
#define CMD_SM2_ENCRYPT  4u
#define CMD_SM2_DECRYPT  5u
#define CMD_SM3_INIT     11u
#define CMD_SM3_UPDATE   12u
#define CMD_SM3_DO_FINAL 13u
#define CMD_SM4_INIT     21u
#define CMD_SM4_UPDATE   22u
#define CMD_GEN_RANDOM   31u
/* SM2 under the caller's distinguishing identifier, and over a digest
 * e = SM3(Z || M) the caller formed (types words as CMD_SM2_SIGN, 0x2655,
 * and CMD_SM2_VERIFY, 0x2555). */
#define CMD_SM2_SIGN_WITH_ID   41u /* P0 key pair || identifier, P1 message, P2 out r || s */
#define CMD_SM2_VERIFY_WITH_ID 42u /* P0 public key || identifier, P1 message, P2 r || s */
#define CMD_SM2_SIGN_DIGEST    43u /* P0 key pair, P1 e (32), P2 out r || s */
#define CMD_SM2_VERIFY_DIGEST  44u /* P0 public key, P1 e (32), P2 r || s */

/* Fixed sizes on the wire, in bytes */
#define SM2_PRIVKEY_SIZE      32u
#define SM2_PUBKEY_SIZE       64u
#define SM2_KEYPAIR_SIZE      96u /* private key, then public key */
#define SM2_SIGNATURE_SIZE    64u /* r, then s */
#define SM2_CIPHER_OVERHEAD   96u /* C1 (64) || C3 (32) || C2 */
#define SM3_DIGEST_SIZE       32u
#define SM3_CONTEXT_BLOB_SIZE 128u
#define SM4_KEY_SIZE          16u
#define SM4_BLOCK_SIZE        16u
#define SM4_KEY_IV_SIZE       32u /* key, then IV */
#define SM4_CONTEXT_BLOB_SIZE 256u
#define SM2_ID_MAX_SIZE       8191u /* ENTL, 8 bits per byte, fits 16 bits */

/* TA status convention: a failure with a detailed status returns
 * VT_ERR_TA_STATUS as its TEE result and the status in P3.a. */
#define VT_ERR_TA_STATUS             0xFFFE0000u
#define SM2_ERR_CIPHERTEXT_TOO_SHORT 0xFF030002u /* SM2 decryption: 96 bytes or fewer */
#define SM4_ERR_BAD_PADDING          0xFF040001u /* SM4 decryption: the last block's PKCS#7 padding does not hold */

/* Operation (P0.a) and mode (P0.b) of CMD_SM4_INIT */
#define SM4_OPERATION_ENCRYPT 0u
#define SM4_OPERATION_DECRYPT 1u
#define SM4_MODE_VALUE_ECB    0u
#define SM4_MODE_VALUE_CBC    1u

#endif /* CRYPTO_ENGINE_TA_H */
