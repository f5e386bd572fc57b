/*
 * key_commands.cpp - SM2 keys held for their owners: generation, signing
 * and verification with crypto_engine's SM2 code (under the empty user
 * identity, under the caller's identifier, or over a digest the caller
 * computed), and the public half of a held key. The private key is read
 * from storage only inside these commands and wiped before they return; it
 * never leaves the TA.
 *
 * The identifier and the message are hashed straight from the client's
 * buffer (e = SM3(Z || M) in one pass, each byte read once), so a message of any accepted length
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

/* e = SM3(Z || M) for the identifier id (id_len bytes, at most
 * SM2_LONG_ID_MAX_LEN) and the public key pub; the identifier and the
 * message are hashed straight from the client's buffer, each byte read
 * once. */
void message_digest(const uint8_t pub[kPubKeySize], const uint8_t *id, uint32_t id_len, const uint8_t *msg,
                    uint32_t msg_len, uint8_t e[SM3_DIGEST_BYTES])
{
  uint8_t z[SM3_DIGEST_BYTES];
  sm3_hash_state st;
  sm2_identity_digest_begin(&st, id_len);
  sm3_hash_absorb(&st, id, (int32_t)id_len);
  sm2_identity_digest_end(&st, pub, z);
  sm3_hash_init(&st);
  sm3_hash_absorb(&st, z, sizeof z);
  sm3_hash_absorb(&st, msg, (int32_t)msg_len);
  sm3_hash_finalize(&st, e);
}

/* What P1 of a signing or verification gives: a message to hash under an
 * identifier, both left in the client's buffer, or the digest itself. */
struct digest_input {
  const uint8_t *id;
  uint32_t id_len;
  const uint8_t *msg;
  uint32_t msg_len;
  bool given; /* e below is the caller's digest */
  uint8_t e[SM3_DIGEST_BYTES];
};

bool message_size_ok(const char *command, size_t size)
{
  if (size <= STORAGE_MAX_MESSAGE)
    return true;
  EMSG("%s: message of %zu bytes exceeds the limit of %u", command, size, STORAGE_MAX_MESSAGE);
  return false;
}

/* P1 of sign and verify: the message (1 to STORAGE_MAX_MESSAGE bytes),
 * under the empty identifier. */
TEE_Result read_plain_message(const char *command, const TEE_Param &p1, digest_input *in)
{
  if (p1.memref.buffer == NULL || p1.memref.size == 0) {
    EMSG("%s: empty message refused", command);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (!message_size_ok(command, p1.memref.size))
    return TEE_ERROR_EXCESS_DATA;
  *in = digest_input{ (const uint8_t *)"", 0, (const uint8_t *)p1.memref.buffer, (uint32_t)p1.memref.size, false, {} };
  return TEE_SUCCESS;
}

/* P1 of the commands with an identifier:
 *   identifier length (2 bytes, big-endian) | identifier | message
 * an identifier of 0 to SM2_LONG_ID_MAX_LEN bytes and a message of 0 to
 * STORAGE_MAX_MESSAGE bytes. The length is read once into TA memory. */
TEE_Result read_identified_message(const char *command, const TEE_Param &p1, digest_input *in)
{
  const uint8_t *buf = (const uint8_t *)p1.memref.buffer;
  const size_t size = p1.memref.size;
  uint8_t len_be[2];
  if (buf == NULL || size < sizeof len_be) {
    EMSG("%s: identifier length missing", command);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  memcpy(len_be, buf, sizeof len_be);
  const uint32_t id_len = (uint32_t)len_be[0] << 8 | len_be[1];
  if (id_len > SM2_LONG_ID_MAX_LEN) {
    EMSG("%s: identifier of %u bytes exceeds the limit of %u", command, (unsigned)id_len, SM2_LONG_ID_MAX_LEN);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (size - sizeof len_be < id_len) {
    EMSG("%s: identifier of %u bytes does not fit in %zu", command, (unsigned)id_len, size);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  const size_t msg_len = size - sizeof len_be - id_len;
  if (!message_size_ok(command, msg_len))
    return TEE_ERROR_EXCESS_DATA;
  *in = digest_input{ buf + sizeof len_be, id_len, buf + sizeof len_be + id_len, (uint32_t)msg_len, false, {} };
  return TEE_SUCCESS;
}

/* P1 of the digest commands: e, exactly 32 bytes, copied. */
TEE_Result read_given_digest(const char *command, const TEE_Param &p1, digest_input *in)
{
  if (!fixed_buffer_ok(command, p1, SM3_DIGEST_BYTES))
    return TEE_ERROR_BAD_PARAMETERS;
  in->given = true;
  memcpy(in->e, p1.memref.buffer, SM3_DIGEST_BYTES);
  return TEE_SUCCESS;
}

/* How a command reads its P1: one of the three above, chosen by a switch
 * rather than through a pointer, so that the stack check follows the call. */
enum digest_reader { PLAIN_MESSAGE, IDENTIFIED_MESSAGE, GIVEN_DIGEST };

TEE_Result read_digest_input(digest_reader reader, const char *command, const TEE_Param &p1, digest_input *in)
{
  switch (reader) {
  case PLAIN_MESSAGE:
    return read_plain_message(command, p1, in);
  case IDENTIFIED_MESSAGE:
    return read_identified_message(command, p1, in);
  case GIVEN_DIGEST:
    return read_given_digest(command, p1, in);
  default:
    return TEE_ERROR_BAD_PARAMETERS;
  }
}

/* The checks of a signing or verification in their order (types word, P0
 * record, P1 through the reader, the 64-byte P2), then the key the record
 * holds for its owner and the digest e under its public half. */
TEE_Result read_key_request(const char *command, uint32_t types, uint32_t expected,
                            const TEE_Param params[TEE_NUM_PARAMS], digest_reader reader, held_key *key,
                            uint8_t e[SM3_DIGEST_BYTES])
{
  request_id id;
  digest_input in;
  TEE_Result res = check_param_types(command, types, expected);
  if (res == TEE_SUCCESS)
    res = read_id_with_auth(params[0], &id);
  if (res == TEE_SUCCESS)
    res = read_digest_input(reader, command, params[1], &in);
  if (res != TEE_SUCCESS)
    return res;
  if (!fixed_buffer_ok(command, params[2], kSignatureSize))
    return TEE_ERROR_BAD_PARAMETERS;
  res = load_key(id, key);
  if (res != TEE_SUCCESS)
    return res;
  if (in.given)
    memcpy(e, in.e, SM3_DIGEST_BYTES);
  else
    message_digest(key->pub, in.id, in.id_len, in.msg, in.msg_len, e);
  return TEE_SUCCESS;
}

/* Signs the request's e with the held key into P2, a fresh nonce each
 * attempt; the key and the nonce are wiped before returning. */
TEE_Result sign_request(const char *command, uint32_t types, TEE_Param params[TEE_NUM_PARAMS], digest_reader reader)
{
  held_key key;
  uint8_t e[SM3_DIGEST_BYTES];
  TEE_Result res = read_key_request(command, types, kTypesSign, params, reader, &key, e);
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
      EMSG("%s: signing failed", command);
      res = TEE_ERROR_GENERIC;
    }
  }
  wipe_key(&key);
  return res;
}

/* Verifies P2 over the request's e under the held key's public half; the
 * verdict goes to P3.a. */
TEE_Result verify_request(const char *command, uint32_t types, TEE_Param params[TEE_NUM_PARAMS], digest_reader reader)
{
  held_key key;
  uint8_t e[SM3_DIGEST_BYTES];
  TEE_Result res = read_key_request(command, types, kTypesVerify, params, reader, &key, e);
  if (res == TEE_SUCCESS) {
    /* Read once: the client may change its buffer meanwhile. */
    uint8_t sig[kSignatureSize];
    memcpy(sig, params[2].memref.buffer, sizeof sig);
    params[3].value.a = sm2_verify_core(key.pub, e, sig) == 1 ? kVerdictValid : kVerdictInvalid;
  }
  wipe_key(&key);
  return res;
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
  return sign_request("sign", types, params, PLAIN_MESSAGE);
}

TEE_Result do_km_sm2_verify(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return verify_request("verify", types, params, PLAIN_MESSAGE);
}

TEE_Result do_km_sm2_sign_with_id(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return sign_request("sign with id", types, params, IDENTIFIED_MESSAGE);
}

TEE_Result do_km_sm2_verify_with_id(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return verify_request("verify with id", types, params, IDENTIFIED_MESSAGE);
}

TEE_Result do_km_sm2_sign_digest(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return sign_request("sign digest", types, params, GIVEN_DIGEST);
}

TEE_Result do_km_sm2_verify_digest(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  return verify_request("verify digest", types, params, GIVEN_DIGEST);
}

TEE_Result do_km_sm2_pubkey(const storage_limits &limits, uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
  (void)limits;
  request_id id;
  TEE_Result res = check_param_types("pubkey", types, kTypesGenKey);
  if (res == TEE_SUCCESS)
    res = read_id_with_auth(params[0], &id);
  if (res != TEE_SUCCESS)
    return res;
  if (!fixed_buffer_ok("pubkey", params[1], kPubKeySize))
    return TEE_ERROR_BAD_PARAMETERS;
  held_key key;
  res = load_key(id, &key);
  if (res == TEE_SUCCESS)
    memcpy(params[1].memref.buffer, key.pub, sizeof key.pub);
  wipe_key(&key);
  return res;
}
