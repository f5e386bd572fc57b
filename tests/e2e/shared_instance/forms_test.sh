#!/usr/bin/env bash
# The two crypto_engine binaries of the build announce the instance
# properties of their form: one instance per session, and the shared one.
#
# Usage: forms_test.sh SINGLE_SESSION_TA SHARED_TA
set -euo pipefail
status=0
expect() {
  local binary=$1 single=$2 multi=$3 keep=$4 got want
  got=$("$binary" --properties | grep -E '^gpd\.ta\.(singleInstance|multiSession|instanceKeepAlive):')
  want=$(printf 'gpd.ta.singleInstance: %s\ngpd.ta.multiSession: %s\ngpd.ta.instanceKeepAlive: %s' "$single" "$multi" "$keep")
  if [ "$got" != "$want" ]; then
    printf '%s announces\n%s\ninstead of\n%s\n' "$binary" "$got" "$want" >&2
    status=1
  fi
}
expect "$1" true false false
expect "$2" true true true
exit $status
