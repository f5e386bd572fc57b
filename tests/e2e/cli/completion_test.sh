#!/usr/bin/env bash
# The bash completion of vorlu-tee: commands, subcommands, option words and
# the options a command's --help lists, as a user pressing Tab would get them.
# Usage: completion_test.sh COMPLETION_SCRIPT VORLU_TEE
set -u
script=$1 tool=$2
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$script"

failures=0 passes=0
# complete WORDS... : the candidates for the last word.
complete_words() {
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$(($# ))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _vorlu_tee
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local want=$1; shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$*' completes to '$got', expected '$want'"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}
expect_has() {
  local want=$1; shift
  local got
  got=" $(complete_words "$@") "
  case $got in *" $want "*) passes=$((passes + 1)) ;; *) echo "FAIL: '$*' lacks '$want' in '$got'"; failures=$((failures + 1)) ;; esac
}

expect "sm2 sm3 sm4" sm
expect "keygen" sm2 k
expect "pubkey" sm2 p
expect "encrypt" sm4 e
expect "cbc ecb" sm4 encrypt --mode ""
expect "hex raw" random 16 --format ""
expect "der hex pem" sm2 keygen --format ""
expect "der hex raw" sm2 decrypt --inform ""
expect "der hex raw" sm2 decrypt --format ""
expect_has "--key-file" sm4 encrypt --key-
expect_has "--check" sm3 --ch
expect_has "--pubout" sm2 keygen --pub
expect "--gmt-id" sm2 sign --gm
expect "--id --id-hex" sm2 verify --id
expect "delete" km d
expect "pubkey" km p
expect "der hex pem" km pubkey signer --format ""
expect "--gmt-id" km sign signer --gm
expect "list" li
echo "completion: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
