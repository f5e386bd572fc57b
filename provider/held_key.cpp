#include "held_key.h"

#include <string.h>

#include "vorlu_tee_client.h"

namespace vorlu_provider {

const char kKeyUriScheme[] = "vorlu-tee";

bool parse_key_uri(const char *uri, std::string *name, bool *generate) {
  static const char existing[] = "vorlu-tee:key/", fresh[] = "vorlu-tee:new-key/";
  if (uri == nullptr) return false;
  const char *n;
  if (strncmp(uri, existing, sizeof existing - 1) == 0) {
    n = uri + sizeof existing - 1;
    *generate = false;
  } else if (strncmp(uri, fresh, sizeof fresh - 1) == 0) {
    n = uri + sizeof fresh - 1;
    *generate = true;
  } else {
    return false;
  }
  const size_t len = strlen(n);
  if (len == 0 || len > 64) return false;
  name->assign(n, len);
  return true;
}

uint32_t read_public_half(held_key *key) {
  const VT_Result r = vorlu_tee_km_sm2_pubkey(reinterpret_cast<const unsigned char *>(key->name.c_str()), key->pub);
  key->has_pub = r == 0;
  return r;
}

uint32_t generate_held_key(held_key *key) {
  const VT_Result r = vorlu_tee_km_sm2_keygen(reinterpret_cast<const unsigned char *>(key->name.c_str()), key->pub);
  key->has_pub = r == 0;
  return r;
}

void public_key_octets(const held_key &key, uint8_t out[65]) {
  out[0] = 0x04;
  memcpy(out + 1, key.pub, sizeof key.pub);
}

}  // namespace vorlu_provider
