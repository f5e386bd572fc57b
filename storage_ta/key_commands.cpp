/*
 * key_commands.cpp - SM2 keys held for their owners: generation, signing
 * and verification with crypto_engine's SM2 code and the empty user
 * identity. The private key is read from storage only inside sign and
 * verify and wiped before they return; it never leaves the TA.
 *
 * The message is hashed straight from the client's buffer (e = SM3(Z || M)
 * in one pass, each byte read once), so a message of any accepted length
 * costs no heap; only the signature schemes' own workspace is taken from it.
 */
#include "commands.h"

#include "record_store.h"
#include "request_fields.h"
#include "sm2_sign.h"
#include "sm3.h"
#include "storage_limits.h"

namespace {

constexpr uint32_t kTypesGenKey = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                                  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesSign = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesVerify = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                  TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
static_assert(kTypesGenKey == 0x2065 && kTypesSign == 0x2655 && kTypesVerify == 0x2555, "the documented words");

constexpr uint32_t kPrivKeySize = 32;
constexpr uint32_t kPubKeySize = 64;
constexpr uint32_t kSignatureSize = 64;
constexpr uint32_t kVerdictValid = 0;
constexpr uint32_t kVerdictInvalid = 1;
/* A drawn private key or nonce is refused with probability about 2^-254; a
 * few draws in a row failing means something else is wrong. */
constexpr int kMaxDraws = 4;

/* What a key's record holds: the private key, then the public key. */
struct held_key {
  uint8_t priv[kPrivKeySize];
  uint8_t pub[kPubKeySize];
};
static_assert(sizeof(held_key) == 96, "a held key's record content is 96 bytes");

void wipe_key(held_key *key)
{
  TEE_MemFill(key, 0, sizeof *key);
}

/* The key the request id names, read whole from its record. */
TEE_Result load_key(const request_id &id, held_key *key)
{
  record_owner owner;
  record_ref ref;
  TEE_ObjectHandle object = TEE_HANDLE_NULL;
  record_info info;
  TEE_Result res = open_request_record(id, RECORD_SM2_KEY, &owner, &ref, &object, &info);
  if (res != TEE_SUCCESS)
    return res;
  if (info.content_size != sizeof *key) {
    EMSG("a key record has the wrong size");
    res = TEE_ERROR_CORRUPT_OBJECT;
  } else {
    res = record_read_content(object, (uint8_t *)key, sizeof *key);
  }
  TEE_CloseObject(object);
  return res;
}

bool fixed_buffer_ok(const char *command, const TEE_Param &p, uint32_t size)
{
  if (p.memref.buffer != NULL && p.memref.size == size)
    return true;
  EMSG("%s: buffer of %zu bytes refused, expected %u", command, p.memref.size, (unsigned)size);
  return false;
}

/* e = SM3(Z || M) for the empty user identity and the public key pub. */
TEE_Result message_digest(const uint8_t pub[kPubKeySize], const TEE_Param &msg, uint8_t e[SM3_DIGEST_BYTES])
{
  uint8_t z[SM3_DIGEST_BYTES];
  if (!sm2_compute_z((const uint8_t *)"", 0, pub, pub + 32, z))
    return TEE_ERROR_GENERIC;
  sm3_hash_state st;
  sm3_hash_init(&st);
  sm3_hash_absorb(&st, z, sizeof z);
  sm3_hash_absorb(&st, (const uint8_t *)msg.memref.buffer, (int32_t)msg.memref.size);
  sm3_hash_finalize(&st, e);
  return TEE_SUCCESS;
}

/* Types word, record, message (P1) and signature (P2) of sign and verify,
 * then the owner, the key it holds under the identifier, and the message's
 * digest e under that key. */
TEE_Result read_message_request(const char *command, uint32_t types, uint32_t expected,
                                const TEE_Param params[TEE_NUM_PARAMS], held_key *key, uint8_t e[SM3_DIGEST_BYTES])
{
  request_id id;
  TEE_Result res = check_param_types(command, types, expected);
  if (res == TEE_SUCCESS)
    res = read_id_with_auth(params[0], &id);
  if (res != TEE_SUCCESS)
    return res;
  const TEE_Param &msg = params[1];
  if (msg.memref.buffer == NULL || msg.memref.size == 0) {
    EMSG("%s: empty message refused", command);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (msg.memref.size > STORAGE_MAX_MESSAGE) {
    EMSG("%s: message of %zu bytes exceeds the limit of %u", command, msg.memref.size, STORAGE_MAX_MESSAGE);
    return TEE_ERROR_EXCESS_DATA;
  }
  if (!fixed_buffer_ok(command, params[2], kSignatureSize))
    return TEE_ERROR_BAD_PARAMETERS;
  res = load_key(id, key);
  return res == TEE_SUCCESS ? message_digest(key->pub, msg, e) : res;
}

}  // namespace

TEE_Result do_km_sm2_gen_key(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  request_id id;
  TEE_Result res = check_param_types("keygen", types, kTypesGenKey);
  if (res == TEE_SUCCESS)
    res = read_id_with_auth(params[0], &id);
  if (res != TEE_SUCCESS)
    return res;
  if (!fixed_buffer_ok("keygen", params[1], kPubKeySize))
    return TEE_ERROR_BAD_PARAMETERS;
  record_owner owner;
  record_ref ref;
  res = find_request_record(id, RECORD_SM2_KEY, &owner, &ref);
  if (res == TEE_SUCCESS)
    res = check_owner_room(limits, "keygen", owner, 1, sizeof(held_key), 0);
  if (res != TEE_SUCCESS)
    return res;

  held_key key;
  int made = 0;
  for (int draw = 0; draw < kMaxDraws && !made; ++draw) {
    TEE_GenerateRandom(key.priv, sizeof key.priv);
    made = sm2_keypair_from_random(key.pub, key.priv);
  }
  if (!made) {
    EMSG("keygen: no usable private key drawn");
    res = TEE_ERROR_GENERIC;
  } else {
    /* The public key goes out only once its pair is stored; an existing
     * key is TEE_ERROR_ACCESS_CONFLICT and stays. */
    res = record_write(ref, 0, 0, (const uint8_t *)&key, sizeof key, false);
    if (res == TEE_SUCCESS)
      memcpy(params[1].memref.buffer, key.pub, sizeof key.pub);
  }
  wipe_key(&key);
  return res;
}

TEE_Result do_km_sm2_sign(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  held_key key;
  uint8_t e[SM3_DIGEST_BYTES];
  TEE_Result res = read_message_request("sign", types, kTypesSign, params, &key, e);
  if (res == TEE_SUCCESS) {
    uint8_t sig[kSignatureSize];
    uint8_t k[32];
    int signed_ok = 0;
    /* A refused nonce fails that one attempt; a fresh one is drawn. */
    for (int draw = 0; draw < kMaxDraws && !signed_ok; ++draw) {
      TEE_GenerateRandom(k, sizeof k);
      signed_ok = sm2_sign_core(sig, key.priv, k, e);
    }
    TEE_MemFill(k, 0, sizeof k);
    if (signed_ok) {
      memcpy(params[2].memref.buffer, sig, sizeof sig);
    } else {
      EMSG("sign: signing failed");
      res = TEE_ERROR_GENERIC;
    }
  }
  wipe_key(&key);
  return res;
}

TEE_Result do_km_sm2_verify(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  held_key key;
  uint8_t e[SM3_DIGEST_BYTES];
  TEE_Result res = read_message_request("verify", types, kTypesVerify, params, &key, e);
  if (res == TEE_SUCCESS) {
    /* Read once: the client may change its buffer meanwhile. */
    uint8_t sig[kSignatureSize];
    memcpy(sig, params[2].memref.buffer, sizeof sig);
    params[3].value.a = sm2_verify_core(key.pub, e, sig) == 1 ? kVerdictValid : kVerdictInvalid;
  }
  wipe_key(&key);
  return res;
}
