// SM2 keys held for their owners: generation, signing and verification with
// crypto_engine's SM2 code and the empty user identity, and deletion. The private key is
// opened only inside these handlers and wiped before they return.
#include <openssl/crypto.h>

#include <cstring>

#include "commands.h"
#include "owner_check.h"
#include "record_seal.h"
#include "request_fields.h"
#include "sm2_sign.h"
#include "storage_limits.h"

namespace {

constexpr uint32_t kTypesGenKey = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
                                                  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesSign = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesVerify = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
                                                  TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
constexpr uint32_t kTypesDelete =
    TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_VALUE_OUTPUT);
static_assert(kTypesGenKey == 0x2065 && kTypesSign == 0x2655 && kTypesVerify == 0x2555 && kTypesDelete == 0x2005);

constexpr uint32_t kPubKeySize = 64;
constexpr uint32_t kSignatureSize = 64;
constexpr uint32_t kVerdictValid = 0;
constexpr uint32_t kVerdictInvalid = 1;
// A drawn private key or nonce is refused with probability about 2^-254; a
// few draws in a row failing means something else is wrong.
constexpr int kMaxDraws = 4;
// The empty user identity: its terminator alone, size 1.
constexpr char kEmptyId[] = "";

// What is sealed under a key's record.
struct held_key {
  uint8_t priv[32];
  uint8_t pub[kPubKeySize];
};
static_assert(sizeof(held_key) == 96);

record_key sm2_key(const request_id &id) { return record_key{RECORD_SM2_KEY, id.auth_data, id.ident, id.ident_len}; }

TEE_Result load_key(storage_state &st, const request_id &id, held_key *key) {
  const record_key rkey = sm2_key(id);
  record_row row;
  TEE_Result res = record_db_find(st.db, rkey, &row);
  if (res != TEE_SUCCESS) return res;
  if (record_plain_size(row) != sizeof *key) {
    EMSG("a key record has the wrong size");
    return TEE_ERROR_CORRUPT_OBJECT;
  }
  return record_unseal(st.device_key, rkey, row, reinterpret_cast<uint8_t *>(key));
}

bool fixed_buffer_ok(const char *command, const TEE_Param &p, uint32_t size) {
  if (p.memref.buffer != nullptr && p.memref.size == size) return true;
  EMSG("%s: buffer of %zu bytes refused, expected %u", command, p.memref.size, size);
  return false;
}

// Types word, record, message (P1) and signature (P2) of sign and verify.
TEE_Result read_message_request(const char *command, uint32_t types, uint32_t expected,
                                TEE_Param params[TEE_NUM_PARAMS], request_id *id) {
  TEE_Result res = check_param_types(command, types, expected);
  if (res == TEE_SUCCESS) res = parse_id_with_auth(params[0], id);
  if (res != TEE_SUCCESS) return res;
  const TEE_Param &msg = params[1];
  if (msg.memref.buffer == nullptr || msg.memref.size == 0) {
    EMSG("%s: empty message refused", command);
    return TEE_ERROR_BAD_PARAMETERS;
  }
  if (msg.memref.size > STORAGE_MAX_MESSAGE) {
    EMSG("%s: message of %zu bytes exceeds the limit of %u", command, msg.memref.size, STORAGE_MAX_MESSAGE);
    return TEE_ERROR_EXCESS_DATA;
  }
  if (!fixed_buffer_ok(command, params[2], kSignatureSize)) return TEE_ERROR_BAD_PARAMETERS;
  return check_owner(id->auth_data);
}

}  // namespace

TEE_Result do_km_sm2_gen_key(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  TEE_Result res = check_param_types("keygen", types, kTypesGenKey);
  request_id id;
  if (res == TEE_SUCCESS) res = parse_id_with_auth(params[0], &id);
  if (res != TEE_SUCCESS) return res;
  if (!fixed_buffer_ok("keygen", params[1], kPubKeySize)) return TEE_ERROR_BAD_PARAMETERS;
  res = check_owner(id.auth_data);
  if (res == TEE_SUCCESS) res = check_owner_room(st, "keygen", id.auth_data, sizeof(held_key));
  if (res != TEE_SUCCESS) return res;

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
    const record_key rkey = sm2_key(id);
    record_row row{};
    res = record_seal(st.device_key, rkey, reinterpret_cast<const uint8_t *>(&key), sizeof key, &row);
    // The public key goes out only once its pair is stored.
    if (res == TEE_SUCCESS) res = record_db_insert(st.db, rkey, row);
    if (res == TEE_SUCCESS) memcpy(params[1].memref.buffer, key.pub, sizeof key.pub);
  }
  OPENSSL_cleanse(&key, sizeof key);
  return res;
}

TEE_Result do_km_sm2_sign(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  request_id id;
  TEE_Result res = read_message_request("sign", types, kTypesSign, params, &id);
  if (res != TEE_SUCCESS) return res;
  held_key key;
  res = load_key(st, id, &key);
  if (res == TEE_SUCCESS) {
    const uint8_t *msg = static_cast<const uint8_t *>(params[1].memref.buffer);
    const int32_t len = static_cast<int32_t>(params[1].memref.size);
    uint8_t sig[kSignatureSize];
    uint8_t k[32];
    int signed_ok = 0;
    // A refused nonce fails that one attempt; a fresh one is drawn.
    for (int draw = 0; draw < kMaxDraws && !signed_ok; ++draw) {
      TEE_GenerateRandom(k, sizeof k);
      signed_ok = sm2_sign_message(sig, msg, len, kEmptyId, sizeof kEmptyId, key.priv, k);
    }
    OPENSSL_cleanse(k, sizeof k);
    if (signed_ok) {
      memcpy(params[2].memref.buffer, sig, sizeof sig);
    } else {
      EMSG("sign: signing failed");
      res = TEE_ERROR_GENERIC;
    }
  }
  OPENSSL_cleanse(&key, sizeof key);
  return res;
}

TEE_Result do_km_sm2_verify(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  request_id id;
  TEE_Result res = read_message_request("verify", types, kTypesVerify, params, &id);
  if (res != TEE_SUCCESS) return res;
  held_key key;
  res = load_key(st, id, &key);
  if (res == TEE_SUCCESS) {
    const int valid = sm2_verify_message(
        static_cast<const uint8_t *>(params[2].memref.buffer), static_cast<const uint8_t *>(params[1].memref.buffer),
        static_cast<int32_t>(params[1].memref.size), kEmptyId, sizeof kEmptyId, key.pub);
    params[3].value.a = valid == 1 ? kVerdictValid : kVerdictInvalid;
  }
  OPENSSL_cleanse(&key, sizeof key);
  return res;
}

TEE_Result do_km_sm2_delete(storage_state &st, uint32_t types, TEE_Param params[TEE_NUM_PARAMS]) {
  TEE_Result res = check_param_types("key delete", types, kTypesDelete);
  request_id id;
  if (res == TEE_SUCCESS) res = parse_id_with_auth(params[0], &id);
  if (res == TEE_SUCCESS) res = check_owner(id.auth_data);
  if (res != TEE_SUCCESS) return res;
  return record_db_remove(st.db, sm2_key(id));
}
