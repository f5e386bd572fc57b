#include "client_login.h"

#include <openssl/evp.h>
#include <string.h>

#include <tee_client_api.h>

namespace teesimd {

bool client_login_supported(uint32_t login) { return login == TEEC_LOGIN_PUBLIC || login == TEEC_LOGIN_USER; }

bool client_login_fingerprint_uuid(const std::string &text, uint8_t out[16]) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sm3(), nullptr) != 1 || len < 16) return false;
  memcpy(out, digest, 16);
  out[6] = static_cast<uint8_t>((out[6] & 0x0f) | 0x80);  // version 8
  out[8] = static_cast<uint8_t>((out[8] & 0x3f) | 0x80);  // the RFC 9562 variant
  return true;
}

bool client_login_identity(uint32_t login, const client_peer &peer, uint32_t *identity_login, uint8_t uuid[16]) {
  memset(uuid, 0, 16);
  *identity_login = TEEC_LOGIN_PUBLIC;
  if (login != TEEC_LOGIN_USER || peer.path.empty()) return true;
  *identity_login = TEEC_LOGIN_USER_APPLICATION;  // TEE_LOGIN_APPLICATION_USER of the TA side
  return client_login_fingerprint_uuid(peer.path, uuid);
}

}  // namespace teesimd
