# crypto_engine's frame and command handlers, and the TA binary for teesim.
# Included from ta/CMakeLists.txt, after crypto_engine_algorithms.

# Frame and handlers: the only code that reads TEE parameters. A static
# library so the in-process tests can call the entry points and handlers
# directly.
add_library(crypto_engine_handlers STATIC ${CRYPTO_ENGINE_FRAME_SOURCES})
target_include_directories(crypto_engine_handlers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_compile_definitions(crypto_engine_handlers PRIVATE TRACE_LEVEL=${CRYPTO_ENGINE_TRACE_LEVEL})
target_compile_options(crypto_engine_handlers PRIVATE -fno-exceptions -fno-rtti -fstack-usage ${CRYPTO_ENGINE_CALL_GRAPH} ${VORLU_TA_KIT_WARNINGS})
target_link_libraries(crypto_engine_handlers PUBLIC crypto_engine_algorithms teesim::ta_core)

# The TA binary <uuid>.ta in VORLU_TA_DIR. Nothing in the runtime's main loop
# names a handler, and the entry points are found only through the runtime's
# undefined references, so the whole archive is linked: no object of the
# frame can be dropped, whatever order the runtime puts its own libraries in.
# The form of the instance (VORLU_TEE_TA_SHARED_INSTANCE) is only the flag
# word of the TA header: the second binary of a test build, the other form,
# is the same handlers linked with the other instance folder.
if(COMMAND teesim_add_ta)
  if(VORLU_TEE_TA_SHARED_INSTANCE)
    set(CRYPTO_ENGINE_FORM shared)
    set(CRYPTO_ENGINE_OTHER_FORM single_session)
  else()
    set(CRYPTO_ENGINE_FORM single_session)
    set(CRYPTO_ENGINE_OTHER_FORM shared)
  endif()
  teesim_add_ta(crypto_engine
    UUID c6c53aba-9669-4668-a7f2-205629d00f88
    CONFIG_DIR ${CMAKE_CURRENT_SOURCE_DIR}
    INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/instance/${CRYPTO_ENGINE_FORM}
    LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,crypto_engine_handlers>")
  if(VORLU_TEE_BUILD_TESTS)
    teesim_add_ta(crypto_engine_other_form
      UUID c6c53aba-9669-4668-a7f2-205629d00f88
      CONFIG_DIR ${CMAKE_CURRENT_SOURCE_DIR}
      INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/instance/${CRYPTO_ENGINE_OTHER_FORM}
      OUTPUT_DIR ${VORLU_TA_OTHER_FORM_DIR}
      LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,crypto_engine_handlers>"
      NO_INSTALL)
    # Beside it, links to the build's other TAs (the storage TA among them),
    # so that a suite runs against either form with all it needs.
    add_custom_target(ta_other_form_links ALL
      COMMAND ${CMAKE_COMMAND} -DFROM=${VORLU_TA_DIR} -DTO=${VORLU_TA_OTHER_FORM_DIR}
              -P ${PROJECT_SOURCE_DIR}/cmake/LinkTaBinaries.cmake
      COMMENT "Linking the TAs beside crypto_engine's other form")
    add_dependencies(ta_other_form_links crypto_engine_other_form teesim_tas)
  endif()
endif()
