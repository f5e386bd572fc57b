# Manual pages and the files every Debian package carries in
# share/doc/<package>, gzipped with gzip -9n (no name, no time
# stamp: the same bytes from every build, as Debian's packages have them).
#
# vorlu_install_man_page(<page> COMPONENT <component>)
#   Installs <page> (a file named <name>.<section>) as <name>.<section>.gz in
#   the man folder of its section.
# vorlu_install_package_docs(<package> COMPONENT <component>)
#   Installs share/doc/<package>/copyright and changelog.gz, from packaging/.
#   The packages are made from the project's own sources (native packages),
#   so their changelog is changelog.gz rather than changelog.Debian.gz.

# vorlu_gzip(<source> <output>): <output> made from <source> when the
# project is configured, and again whenever <source> changes (the next build
# configures anew), so that installing any component needs no build target.
function(vorlu_gzip source output)
  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${output}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed: ${status}")
  endif()
endfunction()

function(vorlu_install_man_page page)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[1-9]$" section "${name}")
  if(NOT section)
    message(FATAL_ERROR "vorlu_install_man_page: ${page} is not named <name>.<section>")
  endif()
  set(output "${CMAKE_BINARY_DIR}/man/${name}.gz")
  vorlu_gzip("${page}" "${output}")
  install(FILES "${output}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT ${ARG_COMPONENT})
endfunction()

set(VORLU_CHANGELOG_GZ "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
vorlu_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" "${VORLU_CHANGELOG_GZ}")

function(vorlu_install_package_docs package)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${VORLU_CHANGELOG_GZ}"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${ARG_COMPONENT})
endfunction()
