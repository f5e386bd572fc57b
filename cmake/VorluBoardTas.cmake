# The TAs for a board (VORLU_TEE_PLATFORM=optee): built beforehand with the
# OP-TEE TA kit (make -C ta, make -C storage_ta: docs/board.md), since the
# kit's build and signing key are the board's, and installed where
# tee-supplicant loads TAs from, read-only, in the component ta (the package
# vorlu-tee-ta).
set(VORLU_TEE_BOARD_TAS "" CACHE STRING
    "Kit-built TA files (<uuid>.ta, a list) to install and package for the board")
set(VORLU_TEE_OPTEE_TA_DIR "/lib/optee_armtz" CACHE PATH "Where the board's tee-supplicant loads TAs from")

foreach(ta IN LISTS VORLU_TEE_BOARD_TAS)
  get_filename_component(name "${ta}" NAME)
  if(NOT EXISTS "${ta}" OR IS_DIRECTORY "${ta}" OR NOT name MATCHES "^[0-9a-f-]+\\.ta$")
    message(FATAL_ERROR "VORLU_TEE_BOARD_TAS: '${ta}' is not a TA file named <uuid>.ta")
  endif()
endforeach()
if(VORLU_TEE_BOARD_TAS)
  install(FILES ${VORLU_TEE_BOARD_TAS} DESTINATION "${VORLU_TEE_OPTEE_TA_DIR}"
          PERMISSIONS OWNER_READ GROUP_READ WORLD_READ COMPONENT ta)
endif()
