/*
 * sm2_glue.cpp - SM2 glue between the command handlers and the SM2 modules
 * (see sm2_glue.h).
 */
#include "sm2_glue.h"

#include "command_status.h"
#include "sm2_encrypt.h"
#include "sm2_result.h"
#include "sm2_sign.h"

/* The SM2 modules frame their ciphertexts with the uncompressed-point
 * marker; the wire format leaves it out. */
static const uint8_t point_marker = 0x04;
static const uint32_t marker_size = 1;

/* Nonces tried per encryption: an all-zero key stream four times running
 * has a chance of 2^-32 even for a 1-byte message. */
static const int encrypt_draws = 4;

/* The TEE result of an SM2 module's result (sm2_result.h): the one place
 * where they are mapped. A verification's 0 is a verdict, not a failure,
 * and stays with pkey_sm2_verify. */
static TEE_Result tee_result_of(int sm2_result)
{
  if (sm2_result == 1)
    return TEE_SUCCESS;
  return sm2_result == SM2_NO_MEMORY ? TEE_ERROR_OUT_OF_MEMORY : TEE_ERROR_GENERIC;
}

/* The empty distinguishing identifier: only the terminator, size 1. */
static const char empty_id[] = "";

/* The identity digest Z (32 bytes) is hashed in one buffer with the
 * message, so the message length plus 32 must fit the modules' signed
 * 32-bit length. */
static bool message_length_fits(uint32_t len)
{
  return len <= static_cast<uint32_t>(INT32_MAX) - SM3_DIGEST_SIZE;
}

TEE_Result pkey_sm2_gen_key(uint8_t pub[SM2_PUBKEY_SIZE], uint8_t priv[SM2_PRIVKEY_SIZE])
{
  TEE_GenerateRandom(priv, SM2_PRIVKEY_SIZE);
  return tee_result_of(sm2_keypair_from_random(pub, priv));
}

TEE_Result pkey_sm2_sign(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t *msg, uint32_t len,
                         uint8_t sig[SM2_SIGNATURE_SIZE])
{
  if (!message_length_fits(len))
    return TEE_ERROR_BAD_PARAMETERS;
  uint8_t k[SM2_PRIVKEY_SIZE];
  TEE_GenerateRandom(k, sizeof(k));
  const int ok = sm2_sign_message(sig, msg, static_cast<int32_t>(len), empty_id, sizeof(empty_id), priv, k);
  /* k reveals the private key together with the signature. */
  TEE_MemFill(k, 0, sizeof(k));
  return tee_result_of(ok);
}

TEE_Result pkey_sm2_verify(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t *msg, uint32_t len,
                           const uint8_t sig[SM2_SIGNATURE_SIZE])
{
  if (!message_length_fits(len))
    return TEE_ERROR_BAD_PARAMETERS;
  if (sm2_verify_message(sig, msg, static_cast<int32_t>(len), empty_id, sizeof(empty_id), pub) != 1)
    return TEE_ERROR_SIGNATURE_INVALID;
  return TEE_SUCCESS;
}

static_assert(SM2_ID_MAX_SIZE == SM2_LONG_ID_MAX_LEN, "the command interface admits the identifiers Z takes");

/* Feeds len bytes of shared memory to h through a block of TA memory, so
 * that each byte is read once and what is hashed is what was read. */
static void absorb_shared(sm3_hash_state *h, const uint8_t *shared, uint32_t len)
{
  uint8_t block[SM3_BLOCK_BYTES];
  for (uint32_t done = 0; done < len;) {
    const uint32_t n = len - done < sizeof(block) ? len - done : static_cast<uint32_t>(sizeof(block));
    TEE_MemMove(block, shared + done, n);
    sm3_hash_absorb(h, block, static_cast<int32_t>(n));
    done += n;
  }
}

/* e = SM3(Z || msg) with Z for the identifier id and the public key pub. A
 * frame of its own (noinline), beside the multiplications rather than above
 * them. 0 for an identifier longer than SM2_LONG_ID_MAX_LEN. */
__attribute__((noinline)) static int message_digest(uint8_t e[SM3_DIGEST_SIZE], const uint8_t pub[SM2_PUBKEY_SIZE],
                                                    const uint8_t *id, uint32_t id_len, const uint8_t *msg,
                                                    uint32_t len)
{
  sm3_hash_state h;
  if (!sm2_identity_digest_begin(&h, id_len))
    return 0;
  absorb_shared(&h, id, id_len);
  uint8_t z[SM3_DIGEST_SIZE];
  sm2_identity_digest_end(&h, pub, z);
  sm3_hash_init(&h);
  sm3_hash_absorb(&h, z, sizeof(z));
  absorb_shared(&h, msg, len);
  sm3_hash_finalize(&h, e);
  return 1;
}

TEE_Result pkey_sm2_sign_with_id(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t *id, uint32_t id_len,
                                 const uint8_t *msg, uint32_t len, uint8_t sig[SM2_SIGNATURE_SIZE])
{
  if (id_len > SM2_LONG_ID_MAX_LEN)
    return TEE_ERROR_BAD_PARAMETERS;
  /* The public key of Z is d G, never the caller's; a refused d fails here
   * with the line signing writes for it. */
  uint8_t pub[SM2_PUBKEY_SIZE];
  if (sm2_keypair_from_random(pub, priv) != 1) {
    EMSG_RAW("ecdsa_sign error");
    return TEE_ERROR_GENERIC;
  }
  /* Always 1: the identifier's length was checked above. */
  uint8_t e[SM3_DIGEST_SIZE];
  message_digest(e, pub, id, id_len, msg, len);
  return pkey_sm2_sign_digest(priv, e, sig);
}

TEE_Result pkey_sm2_verify_with_id(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t *id, uint32_t id_len,
                                   const uint8_t *msg, uint32_t len, const uint8_t sig[SM2_SIGNATURE_SIZE])
{
  uint8_t e[SM3_DIGEST_SIZE];
  if (!message_digest(e, pub, id, id_len, msg, len))
    return TEE_ERROR_BAD_PARAMETERS;
  return pkey_sm2_verify_digest(pub, e, sig);
}

TEE_Result pkey_sm2_sign_digest(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t e[SM3_DIGEST_SIZE],
                                uint8_t sig[SM2_SIGNATURE_SIZE])
{
  uint8_t k[SM2_PRIVKEY_SIZE];
  TEE_GenerateRandom(k, sizeof(k));
  const int ok = sm2_sign_digest(sig, priv, k, e);
  /* k reveals the private key together with the signature. */
  TEE_MemFill(k, 0, sizeof(k));
  return tee_result_of(ok);
}

TEE_Result pkey_sm2_verify_digest(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t e[SM3_DIGEST_SIZE],
                                  const uint8_t sig[SM2_SIGNATURE_SIZE])
{
  return sm2_verify_core(pub, e, sig) == 1 ? TEE_SUCCESS : TEE_ERROR_SIGNATURE_INVALID;
}

TEE_Result pkey_sm2_encrypt(const uint8_t pub[SM2_PUBKEY_SIZE], const uint8_t *msg, uint32_t len, uint8_t *out,
                            uint32_t *out_len)
{
  /* Refused before len + 96 or len + 97 is formed, so neither can wrap. */
  if (len > static_cast<uint32_t>(INT32_MAX) - SM2_CIPHER_OVERHEAD - marker_size)
    return TEE_ERROR_BAD_PARAMETERS;
  if (*out_len < len + SM2_CIPHER_OVERHEAD)
    return TEE_ERROR_SHORT_BUFFER;

  /* The message is read once, into TA memory at C2's place, and encrypted
   * there: the client could change shared memory between two reads. */
  const uint32_t capacity = len + SM2_CIPHER_OVERHEAD + marker_size;
  uint8_t *framed = static_cast<uint8_t *>(TEE_Malloc(capacity, TEE_MALLOC_FILL_ZERO));
  if (framed == NULL)
    return TEE_ERROR_OUT_OF_MEMORY;
  uint8_t *const in_place = framed + SM2_CIPHER_C2_OFFSET;
  TEE_MemMove(in_place, msg, len);

  /* GB/T 32918 draws a new k when the key stream comes out all zero, which
   * for a 1-byte message happens once in 256 encryptions; such a k leaves
   * the message in place intact. Every other failure is the same for any k
   * and ends the encryption at once. */
  uint8_t k[SM2_PRIVKEY_SIZE];
  uint32_t framed_len = 0;
  int ok = SM2_ZERO_KEY_STREAM;
  for (int draw = 0; draw < encrypt_draws && ok == SM2_ZERO_KEY_STREAM; ++draw) {
    TEE_GenerateRandom(k, sizeof(k));
    framed_len = capacity;
    ok = sm2_encrypt_core(framed, &framed_len, pub, k, in_place, static_cast<int32_t>(len));
  }
  /* k and the public key give the shared point, hence the plaintext. */
  TEE_MemFill(k, 0, sizeof(k));

  const TEE_Result res = tee_result_of(ok);
  if (res == TEE_SUCCESS) {
    TEE_MemMove(out, framed + marker_size, framed_len - marker_size);
    *out_len = framed_len - marker_size;
  }
  TEE_MemFill(framed, 0, capacity);
  TEE_Free(framed);
  return res;
}

TEE_Result pkey_sm2_decrypt(const uint8_t priv[SM2_PRIVKEY_SIZE], const uint8_t *cipher, uint32_t len, uint8_t *out,
                            uint32_t *out_len)
{
  TEE_Result res = TEE_SUCCESS;
  if (len <= SM2_CIPHER_OVERHEAD) {
    set_command_status(SM2_ERR_CIPHERTEXT_TOO_SHORT, &res);
    return res;
  }
  /* Refused before len + 1 is formed. */
  if (len > static_cast<uint32_t>(INT32_MAX) - marker_size)
    return TEE_ERROR_BAD_PARAMETERS;
  if (*out_len < len - SM2_CIPHER_OVERHEAD)
    return TEE_ERROR_SHORT_BUFFER;

  /* The ciphertext is read once into TA memory and decrypted there in
   * place; the plaintext reaches the client only once C3 matches. */
  const uint32_t framed_len = len + marker_size;
  uint8_t *framed = static_cast<uint8_t *>(TEE_Malloc(framed_len, TEE_MALLOC_FILL_ZERO));
  if (framed == NULL)
    return TEE_ERROR_OUT_OF_MEMORY;
  framed[0] = point_marker;
  TEE_MemMove(framed + marker_size, cipher, len);

  uint8_t *const plain = framed + SM2_CIPHER_C2_OFFSET;
  uint32_t plain_len = len - SM2_CIPHER_OVERHEAD;
  const int ok = sm2_decrypt_core(plain, &plain_len, framed, static_cast<int32_t>(framed_len), priv);
  res = tee_result_of(ok);
  if (res == TEE_SUCCESS) {
    TEE_MemMove(out, plain, plain_len);
    *out_len = plain_len;
  }
  TEE_MemFill(framed, 0, framed_len);
  TEE_Free(framed);
  return res;
}
