# Cross-building the project for AArch64 Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and the arm64 libraries installed through multiarch
# (libssl-dev:arm64, libsqlite3-dev:arm64, libgtest-dev:arm64, ...; see
# scripts/install-deps):
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Tests run under qemu-user (CMAKE_CROSSCOMPILING_EMULATOR), so ctest works
# on the build machine as it does natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers of the target: Debian's multiarch directories.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config looks at the target's .pc files only: Debian's multiarch ones,
# unless PKG_CONFIG_LIBDIR in the environment names others (a board's
# sysroot).
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
endif()

# Programs built for the target run under qemu. Their loader and C library
# are the multiarch ones (libc6:arm64: /lib/ld-linux-aarch64.so.1 and
# /lib/aarch64-linux-gnu), which the arm64 libraries above bring along and
# which must come from one glibc build. qemu's -L /usr/aarch64-linux-gnu
# would pair the cross package's loader with the multiarch libc.so.6, a
# different build, and threads then hang in pthread_create.
find_program(VORLU_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLU_QEMU_AARCH64})
