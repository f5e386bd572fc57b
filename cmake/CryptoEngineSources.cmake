# crypto_engine's sources, read from ta/sources.mk (the one list the TA
# kit's sub.mk files also read) for ta/ and for the tests and benchmarks that
# build the modules again in another form. Each group of the list becomes a
# CMake list of absolute paths:
#   crypto_engine_<group>_srcs    -> CRYPTO_ENGINE_<GROUP>_SOURCES
#   crypto_engine_<group>_incdirs -> CRYPTO_ENGINE_<GROUP>_INCLUDE_DIRS
# and CRYPTO_ENGINE_ALGORITHM_SOURCES gathers every algorithm module this
# processor builds.
set(crypto_engine_list ${PROJECT_SOURCE_DIR}/ta/sources.mk)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${crypto_engine_list})
file(STRINGS ${crypto_engine_list} crypto_engine_lines REGEX "^[^#]")
foreach(line IN LISTS crypto_engine_lines)
  if(NOT line MATCHES "^crypto_engine_([a-z0-9_]+)_(srcs|incdirs) \\+= ([^ ]+)$")
    message(FATAL_ERROR "ta/sources.mk: not a \"crypto_engine_<group>_srcs += path\" line: '${line}'")
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" group)
  set(kind SOURCES)
  if(CMAKE_MATCH_2 STREQUAL "incdirs")
    set(kind INCLUDE_DIRS)
  endif()
  list(APPEND CRYPTO_ENGINE_${group}_${kind} ${PROJECT_SOURCE_DIR}/ta/${CMAKE_MATCH_3})
endforeach()

set(CRYPTO_ENGINE_ALGORITHM_SOURCES ${CRYPTO_ENGINE_SM2_ARITH_SOURCES} ${CRYPTO_ENGINE_SM2_SOURCES}
    ${CRYPTO_ENGINE_SM3_SOURCES} ${CRYPTO_ENGINE_SM4_SOURCES})
# The SIMD form of sm4_serial.h this processor family has.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  list(APPEND CRYPTO_ENGINE_ALGORITHM_SOURCES ${CRYPTO_ENGINE_SM4_X86_64_SOURCES})
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND CRYPTO_ENGINE_ALGORITHM_SOURCES ${CRYPTO_ENGINE_SM4_AARCH64_SOURCES})
endif()
