#!/usr/bin/env bash
# The openssl command with a key the TEE holds, through the vorlu_tee
# provider, and plain OpenSSL (the default provider alone) as the judge:
# a self-signed certificate under GM/T's identifier whose signature OpenSSL
# checks, a request signed by the held key and issued by an OpenSSL CA, a
# certificate issued with the held key as CA key, a CMS signature (where
# OpenSSL's CMS takes SM2 keys), dgst signatures, and the private half that
# no command can export.
# Usage (under teesim-run): held_key_flows.sh OPENSSL MODULES_DIR [ENV]
# ENV: VAR=value words the provider's runs need (a sanitized build's
# preloaded runtime).
set -euo pipefail
openssl=$1 modules=$2
read -r -a command_env <<<"${3:-}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorlu-provider-flows-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "held_key_flows: $*" >&2; exit 1; }
# The provider is loaded on the command line only: plain runs see none of it.
export OPENSSL_CONF=/dev/null
# ?provider=vorlu_tee: where both providers offer an algorithm (SM2
# signatures), OpenSSL takes the one of the key's provider.
held() { env "${command_env[@]}" "$openssl" "$1" -provider-path "$modules" -provider vorlu_tee -provider default -propquery "?provider=vorlu_tee" "${@:2}"; }
plain() { "$openssl" "$@"; }
gmt=distid:1234567812345678
name=ca-$$

# A key made by this program (openssl) for itself, its public half out.
held pkey -in "vorlu-tee:new-key/$name" -pubout -out ca.pub || fail "new-key did not make a key"
held pkey -in "vorlu-tee:new-key/$name" -pubout -out /dev/null 2>err.txt && fail "a second new-key over the name succeeded"
grep -q "holds a key already" err.txt || fail "new-key over a taken name: $(cat err.txt)"
held pkey -in "vorlu-tee:key/$name" -pubout -out again.pub || fail "the key did not load by name"
cmp -s ca.pub again.pub || fail "the key loaded by name has another public key"
plain pkey -pubin -in ca.pub -noout -text | grep -q "ASN1 OID: SM2" || fail "the public key is not an SM2 key"

# The signature of a certificate over its TBSCertificate, checked with
# pkeyutl under identifier $3 and public key $2: openssl verify does not check
# a trust anchor's own signature under a chosen identifier.
self_signature_verifies() {
  plain x509 -in "$1" -outform DER -out cert.der
  local sig_at
  sig_at=$(plain asn1parse -inform DER -in cert.der | awk -F: '/d=1/ && /BIT STRING/ { o = $1 } END { gsub(/ /, "", o); print o }')
  plain asn1parse -inform DER -in cert.der -strparse 4 -noout -out tbs.der &&
    plain asn1parse -inform DER -in cert.der -strparse "$sig_at" -noout -out sig.der &&
    plain pkeyutl -verify -pubin -inkey "$2" -rawin -digest sm3 -pkeyopt "distid:$3" -in tbs.der -sigfile sig.der >/dev/null
}

# A self-signed certificate under GM/T's identifier.
held req -new -x509 -key "vorlu-tee:key/$name" -subj /CN=held-ca -sm3 -sigopt "$gmt" -days 2 \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,digitalSignature -out ca.pem ||
  fail "req -x509 with the held key failed"
plain x509 -in ca.pem -pubkey -noout | cmp -s - ca.pub || fail "the certificate carries another public key"
plain x509 -in ca.pem -noout -text | grep -q "Signature Algorithm: SM2-with-SM3" || fail "not an SM2-with-SM3 signature"
self_signature_verifies ca.pem ca.pub 1234567812345678 || fail "the self-signature does not verify under GM/T's identifier"
self_signature_verifies ca.pem ca.pub "" && fail "the self-signature verifies under the empty identifier"
plain verify -CAfile ca.pem ca.pem >/dev/null || fail "openssl verify refused the self-signed certificate"

# A request signed by the held key, issued by a CA whose key OpenSSL has.
plain genpkey -algorithm SM2 -out other-ca.key
plain req -new -x509 -key other-ca.key -subj /CN=openssl-ca -sm3 -sigopt "$gmt" -days 2 -out other-ca.pem
held req -new -key "vorlu-tee:key/$name" -subj /CN=held-leaf -sm3 -sigopt "$gmt" -out held.csr ||
  fail "req -new with the held key failed"
plain req -verify -in held.csr -vfyopt "$gmt" -noout 2>/dev/null || fail "the request's signature did not verify"
plain x509 -req -in held.csr -vfyopt "$gmt" -CA other-ca.pem -CAkey other-ca.key -sm3 -sigopt "$gmt" -days 1 \
  -out held-leaf.pem 2>/dev/null || fail "the OpenSSL CA did not issue the request"
plain verify -vfyopt "$gmt" -CAfile other-ca.pem held-leaf.pem >/dev/null || fail "the issued certificate did not verify"

# The held key as a CA's key: a request OpenSSL made, issued by held-ca.
plain genpkey -algorithm SM2 -out leaf.key
plain req -new -key leaf.key -subj /CN=leaf -sm3 -sigopt "$gmt" -out leaf.csr
held x509 -req -in leaf.csr -vfyopt "$gmt" -CA ca.pem -CAkey "vorlu-tee:key/$name" -sm3 -sigopt "$gmt" -days 1 \
  -out leaf.pem || fail "x509 -req with the held key as CA key failed"
plain verify -vfyopt "$gmt" -CAfile ca.pem leaf.pem >/dev/null || fail "the certificate the held key issued did not verify"

# CMS: signed by the held key, verified by plain OpenSSL, where OpenSSL's CMS
# signs with SM2 keys at all (3.0 leaves an SM2 signer's signatureAlgorithm
# empty and fails to write the message, with its own keys too).
printf 'a message to sign with CMS\n' >msg.txt
if plain cms -sign -binary -in msg.txt -signer leaf.pem -inkey leaf.key -md sm3 -outform DER -out /dev/null 2>/dev/null; then
  held cms -sign -binary -in msg.txt -signer ca.pem -inkey "vorlu-tee:key/$name" -md sm3 -outform DER -out msg.cms ||
    fail "cms -sign with the held key failed"
  plain cms -verify -binary -inform DER -in msg.cms -content msg.txt -CAfile ca.pem -out verified.txt 2>/dev/null ||
    fail "openssl cms -verify refused the signature"
  cmp -s msg.txt verified.txt || fail "cms -verify gave another content"
  cms=", CMS"
else
  echo "held_key_flows: this OpenSSL's CMS signs with no SM2 key; the CMS flow is left out"
  cms=
fi

# dgst: under the empty identifier (OpenSSL's default) and under GM/T's.
head -c 100000 /dev/urandom >big.bin
held dgst -sm3 -sign "vorlu-tee:key/$name" -out big.sig big.bin || fail "dgst -sign with the held key failed"
plain dgst -sm3 -verify ca.pub -signature big.sig big.bin >/dev/null || fail "dgst -verify refused the signature"
held dgst -sm3 -sign "vorlu-tee:key/$name" -sigopt "$gmt" -out gmt.sig big.bin || fail "dgst -sign -sigopt failed"
plain dgst -sm3 -verify ca.pub -sigopt "$gmt" -signature gmt.sig big.bin >/dev/null ||
  fail "dgst -verify under GM/T's identifier refused the signature"
plain dgst -sm3 -verify ca.pub -signature gmt.sig big.bin >/dev/null 2>&1 &&
  fail "a signature under GM/T's identifier verified under the empty one"

# The private half: asked for, it is refused by name.
held pkey -in "vorlu-tee:key/$name" -out private.pem 2>err.txt && fail "the private key was written out"
grep -q "the private half of a held key never leaves the TEE" err.txt || fail "private export: $(cat err.txt)"
[ ! -s private.pem ] || fail "a private key file was written"
held pkey -in "vorlu-tee:key/no-such-$name" -pubout -out /dev/null 2>err.txt && fail "a missing key loaded"
grep -q "no held key 'no-such-$name'" err.txt || fail "missing key: $(cat err.txt)"

echo "held_key_flows: certificate, request, issuing$cms and dgst with the held key '$name' verified by OpenSSL"
