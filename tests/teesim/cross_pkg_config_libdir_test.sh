#!/bin/sh
# cmake/aarch64-linux-gnu.cmake keeps a PKG_CONFIG_LIBDIR given in the
# environment (a board's sysroot): the optee configuration, cross, finds
# teec through a teec.pc that only that directory holds, and the
# vorlu_tee.pc written then requires teec. Configured only, not built.
#   cross_pkg_config_libdir_test.sh SOURCE_DIR CMAKE
set -eu
source=$1 cmake=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/cross-pc-libdir.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/sysroot/usr/lib" "$work/sysroot/usr/include" "$work/pc"
: >"$work/sysroot/usr/include/tee_client_api.h"
: >"$work/sysroot/usr/lib/libteec.so"
cat >"$work/pc/teec.pc" <<PC
prefix=$work/sysroot/usr
Name: teec
Description: TEE Client API library
Version: 3.19.0
Libs: -L\${prefix}/lib -lteec
Cflags: -I\${prefix}/include
PC

PKG_CONFIG_LIBDIR="$work/pc" "$cmake" -S "$source" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/aarch64-linux-gnu.cmake" -DVORLU_TEE_PLATFORM=optee \
  -DVORLU_TEE_BUILD_TESTS=OFF -DVORLU_TEE_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "the cross configuration failed with PKG_CONFIG_LIBDIR=$work/pc"; exit 1; }
grep -qx 'Requires: teec' "$work/build/lib/vorlu_tee.pc" ||
  { echo "teec was not found through PKG_CONFIG_LIBDIR: $(grep '^Requires' "$work/build/lib/vorlu_tee.pc")"; exit 1; }
echo "the toolchain file keeps PKG_CONFIG_LIBDIR: ok"
