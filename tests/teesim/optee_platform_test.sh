#!/bin/sh
# The optee platform: installs teesim's libteec (tee_client_api.h,
# libteec.so.1, teec.pc, in teesim's private directories) into a temporary
# prefix, then configures and builds the project with
# VORLU_TEE_PLATFORM=optee, finding that libteec through pkg-config as a
# board's would be found.
#   optee_platform_test.sh BUILD_DIR SOURCE_DIR CMAKE
set -eu
build=$1 source=$2 cmake=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/teesim-optee.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --component teec --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/teesim/tee_client_api.h"
ls "$work"/prefix/lib*/teesim/libteec.so.1 >/dev/null
pc=$(dirname "$(ls "$work"/prefix/lib*/teesim/pkgconfig/teec.pc)")

PKG_CONFIG_PATH="$pc" "$cmake" -S "$source" -B "$work/build" \
  -DVORLU_TEE_PLATFORM=optee -DVORLU_TEE_BUILD_TESTS=OFF -DVORLU_TEE_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" -j 8 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }

# Whatever links libteec in that build links the installed one.
for f in $(find "$work/build" -name 'libvorlu_tee.so*' -type f) ; do
  readelf -d "$f" | grep -q 'NEEDED.*libteec.so.1'
done
# Installed, the board build's vorlu_tee.pc and CMake package find libteec
# through the board's teec.pc: a program links with pkg-config alone, and a
# find_package project builds. The library names no private libteec.
"$cmake" --install "$work/build" --prefix "$work/board" >/dev/null
lib=$(ls "$work"/board/lib*/libvorlu_tee.so.0)
if readelf -d "$lib" | grep -q RUNPATH; then
  echo "the board build's libvorlu_tee has a RUNPATH: $(readelf -d "$lib" | grep RUNPATH)"; exit 1
fi
program=$source/tests/e2e/install
export PKG_CONFIG_PATH="$(dirname "$lib")/pkgconfig:$pc"
# shellcheck disable=SC2046  # the flags are words
cc -std=c11 -Wall -Werror "$program/random_bytes.c" -o "$work/random_bytes" $(pkg-config --cflags --libs vorlu_tee) ||
  { echo "a program did not link against the board build with pkg-config"; exit 1; }
"$cmake" -S "$program/find_package_project" -B "$work/project" -DCMAKE_PREFIX_PATH="$work/board" \
  -DRANDOM_BYTES_SOURCE="$program/random_bytes.c" >"$work/project.log" 2>&1 &&
  "$cmake" --build "$work/project" >>"$work/project.log" 2>&1 ||
  { cat "$work/project.log"; echo "the find_package project did not build against the board build"; exit 1; }
echo "optee platform build: ok"
