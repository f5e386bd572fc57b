#!/bin/sh
# The optee platform against a libteec that has no teec.pc (as Debian 12's
# optee-client-dev): a prefix holding only libteec.so with its soname link
# and tee_client_api.h (teesim's, laid out as a system's), named to CMake by
# CMAKE_PREFIX_PATH while pkg-config sees no .pc at all. The configuration
# finds the library and the header; the vorlu_tee.pc written carries their
# flags instead of `Requires: teec`; a program links with that .pc alone
# and runs (under teesim-run), and a find_package project builds.
#   optee_without_teec_pc_test.sh BUILD_DIR SOURCE_DIR CMAKE TEESIM_RUN TA_DIR SANITIZE
# SANITIZE ON: BUILD_DIR's libteec is built with ASan and UBSan, and so are
# the library and the programs here.
set -eu
build=$1 source=$2 cmake=$3 teesim_run=$4 ta_dir=$5 sanitize=$6
flags=
[ "$sanitize" = OFF ] || flags=-fsanitize=address,undefined
work=$(mktemp -d "${TMPDIR:-/tmp}/optee-no-pc.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" --install "$build" --component teec --prefix "$work/teesim" >/dev/null
prefix=$work/prefix
mkdir -p "$prefix/lib" "$prefix/include" "$work/no-pc"
cp "$work/teesim/include/teesim/tee_client_api.h" "$prefix/include/"
cp -P "$work"/teesim/lib*/teesim/libteec.so.1* "$prefix/lib/"
ln -s libteec.so.1 "$prefix/lib/libteec.so"
# pkg-config finds no package anywhere.
export PKG_CONFIG_LIBDIR="$work/no-pc" PKG_CONFIG_PATH=

"$cmake" -S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVORLU_TEE_PLATFORM=optee -DVORLU_TEE_BUILD_TESTS=OFF -DVORLU_TEE_BUILD_BENCH=OFF \
  -DVORLU_TEE_SANITIZE="$sanitize" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the optee configuration did not find libteec without teec.pc"; }

pc=$work/build/lib/vorlu_tee.pc
grep -q '^Requires: *$' "$pc" || fail "vorlu_tee.pc requires a package: $(grep '^Requires' "$pc")"
grep -qx "Cflags: -I\${includedir} -I$prefix/include" "$pc" || fail "vorlu_tee.pc: $(grep '^Cflags' "$pc")"
grep -qx "Libs: -L\${libdir} -lvorlu_tee -L$prefix/lib -lteec" "$pc" || fail "vorlu_tee.pc: $(grep '^Libs:' "$pc")"

"$cmake" --build "$work/build" --target vorlu_tee -j 4 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
for component in runtime development; do
  "$cmake" --install "$work/build" --component $component --prefix "$work/board" >/dev/null
done
readelf -d "$work/board/lib/libvorlu_tee.so.0" | grep -q 'NEEDED.*libteec.so.1' || fail "libvorlu_tee needs no libteec"

# A program with the installed vorlu_tee.pc and nothing else.
export PKG_CONFIG_LIBDIR="$work/board/lib/pkgconfig"
# shellcheck disable=SC2046  # the flags are words
cc -std=c11 -Wall -Werror $flags "$source/tests/e2e/install/random_bytes.c" -o "$work/random_bytes" \
  $(pkg-config --cflags --libs vorlu_tee) || fail "a program did not build with the installed vorlu_tee.pc"
out=$(LD_LIBRARY_PATH="$work/board/lib:$prefix/lib" "$teesim_run" --ta-dir "$ta_dir" -- "$work/random_bytes") ||
  fail "the program failed"
echo "$out" | grep -Eqx '[0-9a-f]{32}' || fail "the program printed '$out'"

# A find_package project finds the same libteec by itself.
export PKG_CONFIG_LIBDIR="$work/no-pc"
"$cmake" -S "$source/tests/e2e/install/find_package_project" -B "$work/project" \
  -DCMAKE_PREFIX_PATH="$work/board;$prefix" -DCMAKE_C_FLAGS="$flags" -DRANDOM_BYTES_SOURCE="$source/tests/e2e/install/random_bytes.c" \
  >"$work/project.log" 2>&1 && "$cmake" --build "$work/project" >>"$work/project.log" 2>&1 ||
  { cat "$work/project.log"; fail "the find_package project did not build without teec.pc"; }
echo "optee platform without teec.pc: ok"
