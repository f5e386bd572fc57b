#include "client_login.h"

#include <openssl/evp.h>
#include <string.h>

#include <tee_client_api.h>

namespace teesimd {

namespace {

// teesim's namespace for the identities of LOGIN_USER sessions.
constexpr uint8_t kUserNamespace[16] = {0xcc, 0x2f, 0xf0, 0x4f, 0x0c, 0x2f, 0x48, 0x26,
                                        0xa8, 0xbe, 0xca, 0x28, 0xdf, 0x1c, 0xf7, 0x82};

}  // namespace

bool client_login_supported(uint32_t login) { return login == TEEC_LOGIN_PUBLIC || login == TEEC_LOGIN_USER; }

bool client_login_name_uuid(const uint8_t ns[16], const std::string &name, uint8_t out[16]) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, ns, 16) == 1 && EVP_DigestUpdate(ctx, name.data(), name.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len >= 16;
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  memcpy(out, digest, 16);
  out[6] = static_cast<uint8_t>((out[6] & 0x0f) | 0x50);  // version 5
  out[8] = static_cast<uint8_t>((out[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  return true;
}

bool client_login_uuid(uint32_t login, const client_peer &peer, uint8_t out[16]) {
  memset(out, 0, 16);
  if (login != TEEC_LOGIN_USER) return true;
  std::string name = "uid=" + std::to_string(peer.uid);
  if (!peer.path.empty()) name += " path=" + peer.path;
  return client_login_name_uuid(kUserNamespace, name, out);
}

}  // namespace teesimd
