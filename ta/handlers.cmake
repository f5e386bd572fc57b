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
if(COMMAND teesim_add_ta)
  teesim_add_ta(crypto_engine
    UUID c6c53aba-9669-4668-a7f2-205629d00f88
    CONFIG_DIR ${CMAKE_CURRENT_SOURCE_DIR}
    LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,crypto_engine_handlers>")
endif()
