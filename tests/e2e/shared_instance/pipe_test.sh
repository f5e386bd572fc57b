#!/usr/bin/env bash
# Two streams of the tool at the same time, one feeding the other, against
# crypto_engine as a shared instance: `sm4 encrypt | sm4 decrypt` gives the
# input back and `sm4 encrypt | sm3` prints the digest of OpenSSL's own
# ciphertext, every one of 100 times, with inputs of random sizes either
# side of the tool's 4096-byte pieces. VORLU_TEE_BUSY_WAIT_MS=0 makes the
# library give up at the first TEEC_ERROR_BUSY, so a run that passes needed
# no wait at all.
#
# Usage: pipe_test.sh VORLU_TEE OPENSSL   (under teesim-run, the shared form)
set -uo pipefail
tool=$1 openssl=$2
rounds=100
export VORLU_TEE_BUSY_WAIT_MS=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key=0123456789abcdeffedcba9876543210
iv=000102030405060708090a0b0c0d0e0f

decrypted=0 digested=0
for ((i = 0; i < rounds; i++)); do
  head -c $((RANDOM % 9000 + 1)) /dev/urandom >"$work/in"
  if "$tool" sm4 encrypt --key $key --iv $iv <"$work/in" |
    "$tool" sm4 decrypt --key $key --iv $iv >"$work/back" &&
    cmp -s "$work/in" "$work/back"; then
    decrypted=$((decrypted + 1))
  else
    echo "round $i: sm4 encrypt | sm4 decrypt did not give the input back" >&2
  fi
  want=$("$openssl" enc -sm4-cbc -K $key -iv $iv <"$work/in" | "$openssl" dgst -sm3)
  if got=$("$tool" sm4 encrypt --key $key --iv $iv <"$work/in" | "$tool" sm3) && [ "$got" = "$want" ]; then
    digested=$((digested + 1))
  else
    echo "round $i: sm4 encrypt | sm3 printed '$got', openssl '$want'" >&2
  fi
done
echo "sm4 encrypt | sm4 decrypt: $decrypted of $rounds; sm4 encrypt | sm3: $digested of $rounds"
[ $decrypted -eq $rounds ] && [ $digested -eq $rounds ]
