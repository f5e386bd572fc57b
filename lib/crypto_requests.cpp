#include "crypto_requests.h"

#include <cstring>

#include "ta_uuids.h"

VT_Result fingerprint_gate() {
  uint8_t digest[32] = {};
  return check_app_sign(digest);
}

VT_Result invoke_crypto_ta(uint32_t command_id, TEEC_Operation *op) {
  TEEC_UUID uuid = CRYPTO_TA_UUID;
  return invoke_tee_command(&uuid, command_id, op);
}

void set_memref(TEEC_Operation &op, int index, const void *buf, size_t size) {
  op.params[index].tmpref.buffer = const_cast<void *>(buf);
  op.params[index].tmpref.size = size;
}

sm2_key make_key_pair(const uint8_t *pub_key, const uint8_t *pri_key) {
  sm2_key key{};
  memcpy(key.privkey, pri_key, sizeof key.privkey);
  memcpy(key.pubkey, pub_key, sizeof key.pubkey);
  return key;
}
