# Test helpers shared by every suite.
#
# vorlu_add_gtest(NAME SOURCES... [LIBS ...] [TEESIM [TA_DIR dir]])
#   Builds a GoogleTest program and registers it with CTest. With TEESIM the
#   program runs under teesim-run: a private daemon with its own socket,
#   storage and log, pointed at the TA binaries of this build (VORLU_TA_DIR,
#   or TA_DIR), so suites run in parallel and leave nothing behind.
#   TEESIM_SOCKET and TEESIM_LOG are set for the program.
find_package(GTest REQUIRED)
include(GoogleTest)

# Each suite's time limit; a cross build's suite runs under an emulator,
# several times slower.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(VORLU_TEST_TIMEOUT 900)
else()
  set(VORLU_TEST_TIMEOUT 300)
endif()

function(vorlu_add_gtest name)
  cmake_parse_arguments(ARG "TEESIM" "TA_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TA_DIR)
    set(ARG_TA_DIR ${VORLU_TA_DIR})
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBS})
  if(ARG_TEESIM)
    if(NOT TARGET teesim-run)
      message(FATAL_ERROR "${name} needs teesim (VORLU_TEE_PLATFORM=teesim)")
    endif()
    add_test(NAME ${name}
             COMMAND $<TARGET_FILE:teesim-run> --ta-dir ${ARG_TA_DIR} -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${VORLU_TEST_TIMEOUT})
endfunction()
