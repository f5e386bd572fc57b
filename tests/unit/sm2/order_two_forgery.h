// A forged SM2 signature for a public key (X, 0), computed with OpenSSL
// alone. Such a point is off the curve (b != 0), and the doubling formula
// sends it to the point at infinity, as it would a point of order 2. A
// verification that multiplies it without testing it against the curve
// computes s G + t P as s G, once the lowest bit of t that P enters lies
// above every bit of s: signing with a small s, r = e + x(s G) mod n then
// verifies for any message whose t = r + s ends in more zero bits than s
// has bits. The search over s stops after a few dozen tries on average.
#ifndef TESTS_UNIT_SM2_ORDER_TWO_FORGERY_H
#define TESTS_UNIT_SM2_ORDER_TWO_FORGERY_H

#include "ec_oracle.h"
#include "evp_oracle.h"

namespace oracle {

// e = SM3(Z || msg) with Z for the empty identity and the key pub as given.
inline Bytes e_for_empty_id(const Bytes &pub, const Bytes &msg)
{
  const Sm2Constants &c = sm2();
  Bytes z_input = { 0x00, 0x00 };  // ENTL: an identity of 0 bits
  for (const BIGNUM *v : { c.a.get(), c.b.get(), c.gx.get(), c.gy.get() }) {
    Bytes b = be32(v);
    z_input.insert(z_input.end(), b.begin(), b.end());
  }
  z_input.insert(z_input.end(), pub.begin(), pub.end());
  Bytes e_input = sm3(z_input);
  e_input.insert(e_input.end(), msg.begin(), msg.end());
  return sm3(e_input);
}

inline int trailing_zero_bits(const BIGNUM *v)
{
  int i = 0;
  while (i < BN_num_bits(v) && !BN_is_bit_set(v, i))
    i++;
  return i;
}

// r || s over msg that s G + t pub = s G would accept, for pub = (X, 0).
inline Bytes forge_for_order_two_key(const Bytes &pub, const Bytes &msg)
{
  const Sm2Constants &c = sm2();
  Ec ec;
  Bytes e_bytes = e_for_empty_id(pub, msg);
  Bn e(BN_bin2bn(e_bytes.data(), 32, nullptr)), r = bn_new(), t = bn_new();
  for (unsigned long s = 1;; s++) {
    Bn sn = bn_word(s);
    Bytes sg = ec.mul(sn.get());
    Bn x1(BN_bin2bn(sg.data(), 32, nullptr));
    BN_mod_add(r.get(), e.get(), x1.get(), c.n.get(), ec.ctx());
    BN_mod_add(t.get(), r.get(), sn.get(), c.n.get(), ec.ctx());
    if (BN_is_zero(r.get()) || BN_is_zero(t.get()) || trailing_zero_bits(t.get()) <= BN_num_bits(sn.get()))
      continue;
    Bytes sig = be32(r.get()), sb = be32(sn.get());
    sig.insert(sig.end(), sb.begin(), sb.end());
    return sig;
  }
}

}  // namespace oracle

#endif  // TESTS_UNIT_SM2_ORDER_TWO_FORGERY_H
