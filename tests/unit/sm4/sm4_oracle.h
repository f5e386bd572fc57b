// OpenSSL 3's SM4 in ECB and CBC without padding as the reference, the
// published example, and the byte helpers the SM4 suites share.
#ifndef TESTS_UNIT_SM4_SM4_ORACLE_H
#define TESTS_UNIT_SM4_SM4_ORACLE_H

#include "../test_bytes.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sm4_oracle {

using test_bytes::Bytes;
using test_bytes::from_hex;
using test_bytes::random_bytes;

// GB/T 32907-2016, Appendix A: the example (key = plaintext), its
// ciphertext, and the example encrypted 1,000,000 times with its key.
inline const Bytes example_key = from_hex("0123456789abcdeffedcba9876543210");
inline const Bytes example_cipher = from_hex("681edf34d206965e86b3e94f536e4246");
inline const Bytes example_million = from_hex("595298c7c6fd271f0402f804c33d3f66");

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// EVP_sm4_ecb() or EVP_sm4_cbc() over whole blocks, padding off; iv is
// ignored by ECB.
inline Bytes evp_crypt(const EVP_CIPHER *cipher, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &in)
{
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  Bytes out(in.size() + 16);
  int len = 0, tail = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1)
    throw std::runtime_error("EVP SM4 failed");
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace sm4_oracle

#endif  // TESTS_UNIT_SM4_SM4_ORACLE_H
