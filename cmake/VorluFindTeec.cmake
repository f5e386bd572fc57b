# vorlu_find_teec(<target>)
#   Finds the system's libteec (a board's OP-TEE client) and makes <target>
#   an imported interface target carrying its header and library.
#   pkg-config's teec comes first, where the OP-TEE client installed a
#   teec.pc; where it did not (Debian 12's optee-client-dev ships none),
#   libteec and tee_client_api.h are searched for as CMake finds any library
#   (the toolchain's root, CMAKE_PREFIX_PATH, the system's directories).
#   Sets VORLU_TEEC_FROM_PKG_CONFIG in the caller's scope, and, when found
#   without pkg-config, the cache entries VORLU_TEEC_LIBRARY and
#   VORLU_TEEC_INCLUDE_DIR. Fails the configuration when neither way finds
#   both the library and the header.
# The project's build and its installed CMake package both use it, so an
# application finds the same libteec the same way.
function(vorlu_find_teec target)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VORLU_TEEC_PC QUIET IMPORTED_TARGET teec)
  endif()
  add_library(${target} INTERFACE IMPORTED)
  if(VORLU_TEEC_PC_FOUND)
    target_link_libraries(${target} INTERFACE PkgConfig::VORLU_TEEC_PC)
    set(VORLU_TEEC_FROM_PKG_CONFIG TRUE PARENT_SCOPE)
    return()
  endif()

  find_library(VORLU_TEEC_LIBRARY NAMES teec DOC "libteec of the TEE Client API (found without pkg-config)")
  find_path(VORLU_TEEC_INCLUDE_DIR tee_client_api.h DOC "folder of tee_client_api.h (found without pkg-config)")
  if(NOT VORLU_TEEC_LIBRARY OR NOT VORLU_TEEC_INCLUDE_DIR)
    message(FATAL_ERROR "libteec not found: no pkg-config package teec, and no libteec with tee_client_api.h "
                        "(library: ${VORLU_TEEC_LIBRARY}, header: ${VORLU_TEEC_INCLUDE_DIR}). Install the "
                        "OP-TEE client's development files (Debian: optee-client-dev), or name their prefix "
                        "in CMAKE_PREFIX_PATH.")
  endif()
  message(STATUS "libteec without pkg-config: ${VORLU_TEEC_LIBRARY}, header in ${VORLU_TEEC_INCLUDE_DIR}")
  target_link_libraries(${target} INTERFACE ${VORLU_TEEC_LIBRARY})
  target_include_directories(${target} INTERFACE ${VORLU_TEEC_INCLUDE_DIR})
  set(VORLU_TEEC_FROM_PKG_CONFIG FALSE PARENT_SCOPE)
endfunction()
