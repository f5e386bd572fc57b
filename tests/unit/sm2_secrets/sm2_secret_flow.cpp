// Runs the private-key paths of the SM2 modules with their secrets marked
// undefined for valgrind memcheck: key derivation (d), signing of a message
// and of a caller's digest (d and k), encryption (k), decryption (d), and the two constant-time scalar
// multiplications (k). The modules mark values defined where they become
// public (SECRET_BECOMES_PUBLIC: r, s, C1, refusals); so does this program
// before it looks at an output. Any report of memcheck inside them fails.
//
// Usage: sm2_secret_flow all       the paths above; exit 0
//        sm2_secret_flow planted   a function that branches on a secret,
//                                  which memcheck must report
#include "sm2_encrypt.h"
#include "sm2_mul.h"
#include "sm2_sign.h"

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

// Fixed test values: a key, two nonces and a message (main).
void key_derivation(Bytes priv, Bytes *pub)
{
  pub->assign(64, 0);
  secret(priv.data(), priv.size());
  int ok = sm2_keypair_from_random(pub->data(), priv.data());
  expect(ok == 1, "key derivation");
}

void signing(Bytes priv, Bytes k, const Bytes &msg, const Bytes &pub)
{
  Bytes sig(64);
  secret(priv.data(), priv.size());
  secret(k.data(), k.size());
  int ok = sm2_sign_message(sig.data(), msg.data(), static_cast<int32_t>(msg.size()), "", 1, priv.data(), k.data());
  expect(ok == 1, "signing");
  expect(sm2_verify_message(sig.data(), msg.data(), static_cast<int32_t>(msg.size()), "", 1, pub.data()) == 1,
         "verification of the signature");
}

void digest_signing(Bytes priv, Bytes k, const Bytes &e, const Bytes &pub)
{
  Bytes sig(64);
  secret(priv.data(), priv.size());
  secret(k.data(), k.size());
  int ok = sm2_sign_digest(sig.data(), priv.data(), k.data(), e.data());
  expect(ok == 1, "signing of a digest");
  expect(sm2_verify_core(pub.data(), e.data(), sig.data()) == 1, "verification of the digest's signature");
}

void encryption_and_decryption(Bytes priv, Bytes k, const Bytes &msg, const Bytes &pub)
{
  Bytes c(msg.size() + 97);
  uint32_t len = static_cast<uint32_t>(c.size());
  secret(k.data(), k.size());
  int ok = sm2_encrypt_core(c.data(), &len, pub.data(), k.data(), msg.data(), static_cast<int32_t>(msg.size()));
  expect(ok == 1, "encryption");
  // C2 and C3 go to the client: public from here on.
  known(c.data(), c.size());

  Bytes plain(msg.size());
  len = static_cast<uint32_t>(plain.size());
  secret(priv.data(), priv.size());
  ok = sm2_decrypt_core(plain.data(), &len, c.data(), static_cast<int32_t>(c.size()), priv.data());
  expect(ok == 1, "decryption");
  known(plain.data(), plain.size());
  expect(plain == msg, "decryption's plaintext");
}

void scalar_multiplications(Bytes k_bytes, const Bytes &pub)
{
  sm2_scalar k;
  sm2_apoint r, p;
  sm2_fe_set_b32(&p.x, pub.data());
  sm2_fe_set_b32(&p.y, pub.data() + 32);
  secret(k_bytes.data(), k_bytes.size());
  sm2_scalar_set_b32(&k, k_bytes.data(), nullptr);
  int ok = sm2_mul_base(&r, &k);
  known(&ok, sizeof ok);
  expect(ok == 1, "k G");
  ok = sm2_mul_point(&r, &p, &k);
  known(&ok, sizeof ok);
  expect(ok == 1, "k P");
}

// A deliberate leak: the number of loop passes depends on the secret's
// first byte. noinline keeps its name in memcheck's report.
__attribute__((noinline)) int planted_secret_branch(const uint8_t *s)
{
  int passes = 0;
  for (uint8_t v = s[0]; v != 0; v >>= 1)
    passes++;
  return passes;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2 || (std::strcmp(argv[1], "all") != 0 && std::strcmp(argv[1], "planted") != 0)) {
    std::fprintf(stderr, "usage: %s all|planted\n", argv[0]);
    return 2;
  }
  const Bytes priv = filled(1, 32), k1 = filled(2, 32), k2 = filled(3, 32), msg = filled(4, 80);
  if (std::strcmp(argv[1], "planted") == 0) {
    Bytes s = priv;
    secret(s.data(), s.size());
    int passes = planted_secret_branch(s.data());
    known(&passes, sizeof passes);
    return passes >= 0 ? 0 : 1;
  }
  Bytes pub;
  key_derivation(priv, &pub);
  signing(priv, k1, msg, pub);
  digest_signing(priv, k2, filled(5, 32), pub);
  encryption_and_decryption(priv, k2, msg, pub);
  scalar_multiplications(k1, pub);
  return secret_flow::failures == 0 ? 0 : 1;
}
