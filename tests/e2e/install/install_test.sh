#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as a user would:
# random_bytes.c built with pkg-config alone and by a CMake project with
# find_package, both run with the installed tool under the installed
# teesim-run, in an empty environment (no LD_LIBRARY_PATH, no TEESIM_*): the
# RUNPATHs and the TA directory must come from the installed tree itself.
# Usage: install_test.sh BUILD_DIR SOURCE PROJECT_DIR [CFLAGS] [FLOWS]
# CFLAGS are the extra flags the build was made with (a sanitized library
# needs a sanitized program).
set -euo pipefail
build=$1 source=$2 project=$3 extra_cflags=${4:-} flows=${5:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlu-install-XXXXXX")
service=
trap '[ -z "$service" ] || kill "$service" 2>/dev/null; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

# teesim's libteec and its header live in private directories only, so an
# install on a board never hides the board's own.
[ "$(find "$prefix" -name tee_client_api.h | wc -l)" -eq 1 ] || fail "tee_client_api.h installed more than once"
[ -z "$(find "$prefix" -name 'libteec.so*' -not -path '*/teesim/*')" ] || fail "libteec installed outside lib/teesim"

# Every program installed into bin is one for users, with its manual page,
# gzipped (example programs are installed as sources, not into bin).
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  [ -n "$(find "$prefix/share/man" -name "$name.[1-8].gz")" ] || fail "bin/$name has no gzipped manual page"
done
[ -z "$(find "$prefix/share/man" -type f -not -name '*.gz')" ] || fail "a manual page is not gzipped"

pc=$(find "$prefix" -name vorlu_tee.pc -print -quit)
[ -n "$pc" ] || fail "no vorlu_tee.pc under $prefix"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(realpath -s "$(pkg-config --variable=libdir vorlu_tee)")
# The package must describe where it was installed, not where it was meant to go.
case "$libdir" in
  "$prefix"/*) ;;
  *) fail "vorlu_tee.pc gives libdir $libdir, outside the install prefix $prefix" ;;
esac

# The line the README gives for a prefix outside the loader's search path.
# shellcheck disable=SC2046,SC2086  # the flags are words
cc -std=c11 -Wall -Wextra -Werror $extra_cflags "$source" -o "$scratch/random_pkgconfig" \
  $(pkg-config --cflags --libs vorlu_tee) -Wl,-rpath,"$(pkg-config --variable=libdir vorlu_tee)" ||
  fail "the pkg-config build failed"
unset PKG_CONFIG_PATH

cmake -S "$project" -B "$scratch/project" -DCMAKE_PREFIX_PATH="$prefix" \
      -DRANDOM_BYTES_SOURCE="$source" -DCMAKE_C_FLAGS="$extra_cflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$extra_cflags" >"$scratch/project.log" 2>&1 &&
  cmake --build "$scratch/project" >>"$scratch/project.log" 2>&1 ||
  { cat "$scratch/project.log" >&2; fail "the find_package project did not build"; }

# Where the loader finds library $2 for program $1, with no environment.
loaded_from() {
  local path
  path=$(env -i ldd "$1" | awk -v lib="$2" '$1 == lib { print $3 }')
  [ -n "$path" ] && realpath -s "$path"
}

# Runs a command under the installed teesim-run with no environment at all.
installed_run() { env -i "$prefix/bin/teesim-run" -- "$@"; }

for program in "$scratch/random_pkgconfig" "$scratch/project/random_bytes"; do
  out=$(installed_run "$program") || fail "$program failed under the installed teesim-run"
  [[ $out =~ ^[0-9a-f]{32}$ ]] || fail "$program: expected 32 hex digits, got '$out'"
  # The program must use the installed library and libteec, not the build tree's.
  for lib in libvorlu_tee.so.0 teesim/libteec.so.1; do
    found=$(loaded_from "$program" "$(basename $lib)")
    [ "$found" = "$libdir/$lib" ] || fail "$program loads $(basename $lib) from '$found', not $libdir/$lib"
  done
done

# The installed tool: the crypto TA and the storage TA, both found in the
# installation's own TA directory.
out=$(installed_run "$prefix/bin/vorlu-tee" random 16) || fail "the installed vorlu-tee failed"
[[ $out =~ ^[0-9a-f]{32}$ ]] || fail "vorlu-tee random 16: expected 32 hex digits, got '$out'"
printf 'kept' >"$scratch/object"
out=$(installed_run /bin/sh -c '"$1" store install-check -i "$2" && "$1" fetch install-check' \
        sh "$prefix/bin/vorlu-tee" "$scratch/object") || fail "store and fetch with the installed tool failed"
[ "$out" = kept ] || fail "fetch after store gave '$out', not 'kept'"
# The OpenSSL provider, from the installation's modules directory with the
# configuration file it installs: `openssl rand` seeded by the TEE.
modules=$libdir/ossl-modules
[ -f "$modules/vorlu_tee.so" ] || fail "no vorlu_tee.so in $modules"
[ "$(loaded_from "$modules/vorlu_tee.so" libvorlu_tee.so.0)" = "$libdir/libvorlu_tee.so.0" ] ||
  fail "the provider does not load the installed libvorlu_tee"
cnf=$prefix/share/vorlu-tee/vorlu_tee-openssl.cnf
# A sanitized module loads into openssl only after the sanitizer's runtime.
preload=()
[[ $extra_cflags != *-fsanitize=address* ]] ||
  preload=(LD_PRELOAD="$(cc -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0)
out=$(installed_run /usr/bin/env "${preload[@]}" OPENSSL_MODULES="$modules" OPENSSL_CONF="$cnf" openssl rand -hex 8) ||
  fail "openssl rand with the installed provider failed"
[[ $out =~ ^[0-9a-f]{16}$ ]] || fail "openssl rand -hex 8 with the provider: got '$out'"
# OpenSSL carries on without a provider its configuration could not load:
# the provider must be among the active ones.
out=$(installed_run /usr/bin/env "${preload[@]}" OPENSSL_MODULES="$modules" OPENSSL_CONF="$cnf" openssl list -providers) ||
  fail "openssl list -providers with the installed configuration failed"
grep -q '^  vorlu_tee$' <<<"$out" || fail "the installed configuration did not load the provider: $out"
# And held keys with the installed provider and the installed storage TA:
# the certificate, request, issuing and dgst flows OpenSSL checks.
if [ -n "$flows" ]; then
  installed_run /bin/bash "$flows" /usr/bin/openssl "$modules" "${preload[*]}" >"$scratch/flows.log" 2>&1 ||
    { cat "$scratch/flows.log" >&2; fail "the held-key flows failed with the installed provider"; }
fi
# The systemd user unit: its ExecStart, run as the user manager would (an
# XDG_RUNTIME_DIR, a HOME), starts a daemon on the socket libteec finds by
# itself; `teesimd --stop` ends it.
unit=$prefix/lib/systemd/user/teesimd.service
[ -f "$unit" ] || fail "no systemd user unit at $unit"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
# Two descriptors for each of the daemon's 1024 connections: the usual soft
# limit of 1024 would refuse connections long before.
nofile=$(sed -n 's/^LimitNOFILE=//p' "$unit")
[[ $nofile =~ ^[0-9]+$ ]] && [ "$nofile" -ge 4096 ] || fail "the unit's LimitNOFILE is '$nofile', not at least 4096"
[ "${exec_start%% *}" = "$prefix/bin/teesimd" ] || fail "the unit starts '${exec_start%% *}', not $prefix/bin/teesimd"
mkdir -m 0700 "$scratch/run" "$scratch/home"
session_env=(env -i XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch/home")
# shellcheck disable=SC2086  # ExecStart is words
"${session_env[@]}" $exec_start 2>"$scratch/service.log" &
service=$!
for _ in $(seq 6000); do [ -S "$scratch/run/teesim.sock" ] && break; sleep 0.01; done  # up to a minute
out=$("${session_env[@]}" "$prefix/bin/vorlu-tee" random 8) || fail "the tool did not reach the service's daemon"
[[ $out =~ ^[0-9a-f]{16}$ ]] || fail "vorlu-tee random 8 under the service: got '$out'"
"${session_env[@]}" "$prefix/bin/teesimd" --stop >/dev/null || fail "teesimd --stop failed"
wait "$service" || fail "the service's daemon exited with status $?"
service=
[ ! -e "$scratch/run/teesim.sock" ] || fail "the stopped daemon left its socket"
[ -d "$scratch/home/.local/share/teesim" ] || fail "the service kept no storage in ~/.local/share/teesim"

echo "install_test: pkg-config and find_package programs, the installed tool, the OpenSSL provider and the service ran from $prefix"
