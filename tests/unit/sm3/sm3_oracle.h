// OpenSSL 3's SM3 and HMAC-SM3 as the reference, and the byte helpers the
// SM3 suites share.
#ifndef TESTS_UNIT_SM3_SM3_ORACLE_H
#define TESTS_UNIT_SM3_SM3_ORACLE_H

#include "../test_bytes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sm3_oracle {

using test_bytes::Bytes;
using test_bytes::from_hex;
using test_bytes::random_bytes;

inline Bytes from_text(const std::string &text)
{
  return Bytes(text.begin(), text.end());
}

inline Bytes sm3(const Bytes &data)
{
  Bytes out(32);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sm3(), nullptr) != 1 || len != 32)
    throw std::runtime_error("EVP_Digest(SM3) failed");
  return out;
}

inline Bytes hmac_sm3(const Bytes &key, const Bytes &data)
{
  Bytes out(32);
  unsigned int len = 0;
  // HMAC() wants a non-null key pointer even for the empty key.
  static const uint8_t empty = 0;
  if (HMAC(EVP_sm3(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           out.data(), &len) == nullptr ||
      len != 32)
    throw std::runtime_error("HMAC(SM3) failed");
  return out;
}

}  // namespace sm3_oracle

#endif  // TESTS_UNIT_SM3_SM3_ORACLE_H
