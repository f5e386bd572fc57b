// held_key.h - an SM2 key the storage TA holds, as the provider knows it:
// its name and its public half, read from the TEE; never its private half.
//
// Keys are named by URI, `vorlu-tee:key/NAME`, NAME being the identifier the
// library's vorlu_tee_km_* functions take (1 to 64 bytes, no NUL); the URI
// is taken as written, without percent-decoding. `vorlu-tee:new-key/NAME`
// names a key to generate first: held keys belong to the program that
// makes them, so a program such as the openssl command makes its own this
// way.
#ifndef VORLU_PROVIDER_HELD_KEY_H
#define VORLU_PROVIDER_HELD_KEY_H

#include <stdint.h>

#include <string>

namespace vorlu_provider {

struct provider_core;

// "vorlu-tee": the scheme of the provider's store (OSSL_STORE_open).
extern const char kKeyUriScheme[];

struct held_key {
  const provider_core *core = nullptr;  // where the key's errors are raised
  std::string name;
  uint8_t pub[64] = {};  // x then y, big-endian
  bool has_pub = false;
};

// The NAME of a `vorlu-tee:key/NAME` or `vorlu-tee:new-key/NAME` URI into
// *name and whether it asks for a new key into *generate; false for any
// other URI, an empty NAME or one longer than 64 bytes.
bool parse_key_uri(const char *uri, std::string *name, bool *generate);

// The public half of the key held under key->name, from the TEE; the
// library's result (0 on success).
uint32_t read_public_half(held_key *key);

// A new key held under key->name (TEE_ERROR_ACCESS_CONFLICT when the name
// holds one already), its public half into *key; the library's result.
uint32_t generate_held_key(held_key *key);

// The public key as OpenSSL's parameters carry it: 0x04 || x || y.
void public_key_octets(const held_key &key, uint8_t out[65]);

}  // namespace vorlu_provider

#endif
