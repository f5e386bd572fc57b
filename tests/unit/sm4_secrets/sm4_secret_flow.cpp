// Runs every SM4 path with its secrets marked undefined for valgrind
// memcheck: the key schedule (the key), ECB in both directions, CBC
// encryption and decryption (the key, the IV and the data) and the block
// function, then CBC encryption in each one-block-at-a-time form this
// machine has (sm4_serial.h), and the PKCS#7 check of a decrypted block
// (sm4_pkcs7.h). Only lengths and the check's verdict are public. The program marks
// each output defined before it compares it with the expected one. Any
// report of memcheck inside the SM4 code fails.
//
// Usage: sm4_secret_flow all       the paths above; exit 0
//        sm4_secret_flow planted   a table lookup indexed by a secret,
//                                  which memcheck must report
#include "sm4.h"
#include "sm4_pkcs7.h"
#include "sm4_serial.h"

#include "../secret_flow.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using secret_flow::Bytes;
using secret_flow::expect;
using secret_flow::filled;
using secret_flow::known;
using secret_flow::secret;

// Three blocks and more than one sliced batch (32 blocks).
constexpr size_t kShort = 48, kLong = 16 * 40;

struct Schedules {
  sm4_key_schedule enc, dec;
};

Schedules secret_schedules(Bytes key)
{
  Schedules s;
  secret(key.data(), key.size());
  sm4_set_encrypt_key(&s.enc, key.data());
  sm4_set_decrypt_key(&s.dec, key.data());
  return s;
}

void ecb_round_trip(const Bytes &key, Bytes plain)
{
  Schedules s = secret_schedules(key);
  secret(plain.data(), plain.size());
  Bytes cipher(plain.size()), back(plain.size());
  sm4_ecb_crypt(&s.enc, static_cast<int32_t>(plain.size()), plain.data(), cipher.data());
  sm4_ecb_crypt(&s.dec, static_cast<int32_t>(cipher.size()), cipher.data(), back.data());
  known(plain.data(), plain.size());
  known(back.data(), back.size());
  expect(back == plain, "ECB round trip");
}

void cbc_round_trip(const Bytes &key, const Bytes &iv0, Bytes plain)
{
  Schedules s = secret_schedules(key);
  Bytes iv = iv0;
  secret(iv.data(), iv.size());
  secret(plain.data(), plain.size());
  Bytes cipher(plain.size()), back(plain.size());
  sm4_cbc_crypt(&s.enc, SM4_DIRECTION_ENCRYPT, static_cast<int32_t>(plain.size()), iv.data(), plain.data(),
                cipher.data());
  iv = iv0;
  secret(iv.data(), iv.size());
  sm4_cbc_crypt(&s.dec, SM4_DIRECTION_DECRYPT, static_cast<int32_t>(cipher.size()), iv.data(), cipher.data(),
                back.data());
  known(plain.data(), plain.size());
  known(back.data(), back.size());
  expect(back == plain, "CBC round trip");
}

void block_round_trip(const Bytes &key, Bytes plain)
{
  Schedules s = secret_schedules(key);
  secret(plain.data(), 16);
  uint8_t cipher[16], back[16];
  sm4_crypt_block(s.enc.round_keys, plain.data(), cipher);
  sm4_crypt_block(s.dec.round_keys, cipher, back);
  known(plain.data(), 16);
  known(back, 16);
  expect(std::memcmp(back, plain.data(), 16) == 0, "block round trip");
}

// Each form's CBC encryption, decrypted by the sliced CBC decryption.
void serial_forms(const Bytes &key, const Bytes &iv0, Bytes plain)
{
  for (int32_t form = 0; form < SM4_SERIAL_FORMS; form++) {
    if (!sm4_serial_form_available(form))
      continue;
    std::fprintf(stderr, "sm4_secret_flow: serial form %d\n", static_cast<int>(form));
    Schedules s = secret_schedules(key);
    Bytes iv = iv0, in = plain;
    secret(iv.data(), iv.size());
    secret(in.data(), in.size());
    Bytes cipher(in.size()), back(in.size());
    sm4_serial_chained_form(form, s.enc.round_keys, static_cast<int32_t>(in.size()), iv.data(), in.data(),
                            cipher.data());
    iv = iv0;
    sm4_cbc_crypt(&s.dec, SM4_DIRECTION_DECRYPT, static_cast<int32_t>(cipher.size()), iv.data(), cipher.data(),
                  back.data());
    known(back.data(), back.size());
    expect(back == plain, "serial form round trip");
  }
}

// The PKCS#7 check of a decrypted last block: the block is secret, only the
// verdict (the padding length or 0) becomes known.
void padding_check()
{
  for (uint32_t p = 0; p <= 17; p++) {
    Bytes block = filled(static_cast<uint8_t>(5 + p), 16);
    for (uint32_t i = p <= 16 ? 16 - p : 0; i < 16; i++)
      block[i] = static_cast<uint8_t>(p);
    for (bool damaged : { false, true }) {
      Bytes b = block;
      if (damaged)
        b[8] ^= 0x40;
      const bool good = p >= 1 && p <= 16 && !(damaged && p >= 8);
      secret(b.data(), b.size());
      uint32_t length = sm4_pkcs7_padding_length(b.data());
      known(&length, sizeof length);
      expect(length == (good ? p : 0u), "padding check");
    }
  }
}

// A deliberate leak: a table read at an index taken from the secret.
// noinline keeps its name in memcheck's report.
__attribute__((noinline)) int planted_secret_lookup(const uint8_t *s)
{
  static const uint8_t table[256] = { 1, 2, 3 };
  return table[s[0]];
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2 || (std::strcmp(argv[1], "all") != 0 && std::strcmp(argv[1], "planted") != 0)) {
    std::fprintf(stderr, "usage: %s all|planted\n", argv[0]);
    return 2;
  }
  const Bytes key = filled(1, 16), iv = filled(2, 16), plain_short = filled(3, kShort), plain_long = filled(4, kLong);
  if (std::strcmp(argv[1], "planted") == 0) {
    Bytes s = key;
    secret(s.data(), s.size());
    int v = planted_secret_lookup(s.data());
    known(&v, sizeof v);
    return v >= 0 ? 0 : 1;
  }
  for (const Bytes *plain : { &plain_short, &plain_long }) {
    ecb_round_trip(key, *plain);
    cbc_round_trip(key, iv, *plain);
    serial_forms(key, iv, *plain);
  }
  block_round_trip(key, plain_short);
  padding_check();
  return secret_flow::failures == 0 ? 0 : 1;
}
