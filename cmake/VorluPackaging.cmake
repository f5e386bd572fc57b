# Debian packages of an installation, one per part, made with
#   cpack -G DEB --config <build>/CPackConfig.cmake
# from a build configured with -DCMAKE_INSTALL_PREFIX=/usr (the libraries
# then land in the multiarch directory):
#   libvorlu-tee0     libvorlu_tee.so.0
#   libvorlu-tee-dev  headers, vorlu_tee.pc, the CMake package, the example
#                     program's source
#   vorlu-tee         the tool, its man page and bash completion
#   vorlu-tee-openssl-provider
#                     the OpenSSL 3 provider vorlu_tee in OpenSSL's modules
#                     directory, and its configuration file
#   teesim            teesimd, teesim-run and their man pages, the TAs,
#                     teesim's private libteec and its header, the systemd
#                     user unit
# Each carries share/doc/<package>/copyright and changelog.gz
# (cmake/VorluDocs.cmake); the man pages are gzipped.
# With teesim the library loads teesim's libteec, so libvorlu-tee0 depends
# on teesim; a build for a board (VORLU_TEE_PLATFORM=optee) makes no teesim
# package and its library depends on the board's libteec package instead,
# and, given the kit-built TAs (VORLU_TEE_BOARD_TAS), makes
#   vorlu-tee-ta      the TAs in /lib/optee_armtz (cmake/VorluBoardTas.cmake)
# which the library recommends.
set(CPACK_PACKAGE_NAME vorlu-tee)
set(CPACK_PACKAGE_VENDOR "vorlu-tee developers")
set(CPACK_PACKAGE_CONTACT "vorlu-tee developers <vorlu-tee@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Cross builds name the target's architecture; a native build asks dpkg.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

# Dependencies on the distribution's libraries, by the soname each binary
# needs (the packages' own libraries are not looked up: they are listed).
set(VORLU_DEB_BASE_DEPENDS "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvorlu-tee0)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvorlu-tee-dev)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vorlu-tee)
set(CPACK_DEBIAN_TEESIM_PACKAGE_NAME teesim)
set(CPACK_DEBIAN_PROVIDER_PACKAGE_NAME vorlu-tee-openssl-provider)
set(CPACK_DEBIAN_TA_PACKAGE_NAME vorlu-tee-ta)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TEESIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TA_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libvorlu-tee0 (= ${PROJECT_VERSION})")
if(VORLU_TEE_PLATFORM STREQUAL "teesim")
  set(vorlu_deb_teec "teesim (= ${PROJECT_VERSION})")
else()
  set(vorlu_deb_teec "libteec1")
  # The headers include the board's tee_client_api.h.
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", optee-client-dev")
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${VORLU_DEB_BASE_DEPENDS}, libssl3, ${vorlu_deb_teec}")
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "${VORLU_DEB_BASE_DEPENDS}, libssl3, libvorlu-tee0 (= ${PROJECT_VERSION}), ${vorlu_deb_teec}")
set(CPACK_DEBIAN_PROVIDER_PACKAGE_DEPENDS
    "${VORLU_DEB_BASE_DEPENDS}, libssl3 (>= 3.0), libvorlu-tee0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TEESIM_PACKAGE_DEPENDS "${VORLU_DEB_BASE_DEPENDS}, libssl3, libsqlite3-0")
# The TAs run in the secure world; tee-supplicant hands them to it.
set(CPACK_DEBIAN_TA_PACKAGE_RECOMMENDS "tee-supplicant")
if(VORLU_TEE_PLATFORM STREQUAL "optee" AND VORLU_TEE_BOARD_TAS)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "vorlu-tee-ta (= ${PROJECT_VERSION})")
endif()
# The library's shlibs file, and the loader's cache refreshed through dpkg's
# ldconfig trigger rather than maintainer scripts (so the packages also
# install into a bare tree with dpkg --root).
set(vorlu_deb_control ${CMAKE_BINARY_DIR}/deb-control/library)
file(WRITE ${vorlu_deb_control}/shlibs "libvorlu_tee 0 libvorlu-tee0 (>= ${PROJECT_VERSION})\n")
file(WRITE ${vorlu_deb_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${vorlu_deb_control}/shlibs;${vorlu_deb_control}/triggers")

# Each description below the shared summary line, in lines of at most 80
# characters as Debian's control files want them.
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "The client library: libvorlu_tee.so.0 gives Linux applications SM2
signatures and encryption, SM3, SM4, random bytes, secure objects and SM2
keys held in the TEE.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Development files: the headers of libvorlu_tee, its pkg-config file
vorlu_tee.pc, its CMake package (find_package(vorlu_tee), target
vorlu_tee::vorlu_tee) and an example program's source.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "The command-line tool: vorlu-tee runs every operation of libvorlu_tee,
interoperable with the openssl command, and a guided demo.")
set(CPACK_DEBIAN_PROVIDER_DESCRIPTION "The OpenSSL 3 provider vorlu_tee: OpenSSL programs take their random
bytes, or the seed of OpenSSL's generators, from the TEE;
/usr/share/vorlu-tee/vorlu_tee-openssl.cnf configures it.")
set(CPACK_DEBIAN_TEESIM_DESCRIPTION "A simulated TEE: teesim runs the TAs of libvorlu_tee on a machine without
TEE hardware: its own libteec (in a private directory), the daemon teesimd
with a systemd user unit, teesim-run, and the TAs crypto_engine and the
storage TA.")
set(CPACK_DEBIAN_TA_DESCRIPTION "The trusted applications of libvorlu_tee for OP-TEE, as the OP-TEE TA kit
built and signed them: crypto_engine (SM2, SM3, SM4, random bytes) and the
storage TA, in /lib/optee_armtz where tee-supplicant loads them from.")
# Binaries without their symbol tables, as Debian ships them.
set(CPACK_STRIP_FILES ON)

# Every package's share/doc/<package>: copyright and changelog; the
# development package's also holds the example programs' sources.
vorlu_install_package_docs(${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} COMPONENT runtime)
vorlu_install_package_docs(${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME} COMPONENT development)
vorlu_install_package_docs(${CPACK_DEBIAN_TOOL_PACKAGE_NAME} COMPONENT tool)
vorlu_install_package_docs(${CPACK_DEBIAN_PROVIDER_PACKAGE_NAME} COMPONENT provider)
install(FILES ${PROJECT_SOURCE_DIR}/examples/random_example.c
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}/examples
        COMPONENT development)
if(VORLU_TEE_PLATFORM STREQUAL "teesim")
  vorlu_install_package_docs(${CPACK_DEBIAN_TEESIM_PACKAGE_NAME} COMPONENT teesim)
elseif(VORLU_TEE_BOARD_TAS)
  vorlu_install_package_docs(${CPACK_DEBIAN_TA_PACKAGE_NAME} COMPONENT ta)
endif()

set(CPACK_COMPONENTS_ALL runtime development tool provider)
if(VORLU_TEE_PLATFORM STREQUAL "teesim")
  list(APPEND CPACK_COMPONENTS_ALL teec teesim)
elseif(VORLU_TEE_BOARD_TAS)
  list(APPEND CPACK_COMPONENTS_ALL ta)
endif()

include(CPack)
cpack_add_component_group(library)
cpack_add_component_group(development)
cpack_add_component_group(tool)
cpack_add_component(runtime GROUP library)
cpack_add_component(development GROUP development)
cpack_add_component(tool GROUP tool)
cpack_add_component_group(provider)
cpack_add_component(provider GROUP provider)
if(VORLU_TEE_PLATFORM STREQUAL "teesim")
  cpack_add_component_group(teesim)
  cpack_add_component(teec GROUP teesim)
  cpack_add_component(teesim GROUP teesim)
endif()
if(VORLU_TEE_PLATFORM STREQUAL "optee" AND VORLU_TEE_BOARD_TAS)
  cpack_add_component_group(ta)
  cpack_add_component(ta GROUP ta)
endif()
