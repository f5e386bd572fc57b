# Where an installation puts each part, and how the installed binaries find
# each other wherever the tree lands (any --prefix, a DESTDIR, a package).
#
# teesim's own libteec.so.1 and tee_client_api.h live in private
# directories (lib/teesim, include/teesim), so that installing teesim on a
# board never hides the board's libteec or its header; libvorlu_tee's
# RUNPATH names that directory. Every RUNPATH is relative to the binary
# ($ORIGIN), never an absolute path fixed at build time.
include(GNUInstallDirs)

set(VORLU_TEESIM_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/teesim")
set(VORLU_TEESIM_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/teesim")
set(VORLU_TA_INSTALL_DIR "${VORLU_TEESIM_INSTALL_LIBDIR}/ta")

# bin -> lib, as a relative path ("../lib", "../lib/x86_64-linux-gnu").
file(RELATIVE_PATH VORLU_BIN_TO_LIB "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")

# Executables find libvorlu_tee (and, with teesim, its libteec) beside the
# bin directory they are installed in.
set(CMAKE_INSTALL_RPATH "\$ORIGIN/${VORLU_BIN_TO_LIB}")
if(VORLU_TEE_PLATFORM STREQUAL "teesim")
  list(APPEND CMAKE_INSTALL_RPATH "\$ORIGIN/${VORLU_BIN_TO_LIB}/teesim")
endif()
