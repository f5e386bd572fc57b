# Preprocesses a one-line source "#include \"<header>\"" with the algorithm
# modules' include directories for each header given: the frame's must not
# be found, the modules' own must be (so that a wrong include path cannot
# pass for a rule kept). Preprocessing is enough, and lets the parts of
# sm2_fe.cpp that are headers (sm2_fe_*_impl.h) be probed alone.
set(probe ${WORK_DIR}/include_probe.cpp)
list(TRANSFORM INCLUDE_DIRS PREPEND -I OUTPUT_VARIABLE include_flags)

function(compiles header result)
  get_filename_component(name ${header} NAME)
  file(WRITE ${probe} "#include \"${name}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -E ${include_flags} ${probe}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  set(${result} ${status} PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(header IN LISTS FRAME_HEADERS)
  compiles(${header} status)
  if(status EQUAL 0)
    message("frame header reachable from the algorithm modules: ${header}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT errors MATCHES "No such file or directory")
    message("frame header ${header}: the probe failed for another reason:\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
foreach(header IN LISTS MODULE_HEADERS)
  compiles(${header} status)
  if(NOT status EQUAL 0)
    message("module header not found with the modules' include directories: ${header}\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

list(LENGTH FRAME_HEADERS frame_count)
list(LENGTH MODULE_HEADERS module_count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${frame_count} frame and ${module_count} module headers break the rule")
endif()
message("${frame_count} frame headers out of the modules' reach, ${module_count} module headers found")
