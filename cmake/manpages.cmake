# Man pages: scdoc sources under docs/man/, turned into roff and compressed with gzip -9n (no
# file name or time in the gzip header) at build time. scdoc dates the page from
# SOURCE_DATE_EPOCH when that is set, else from the day of the build.
#
#   vornic_add_man_page(<dir>/<name>.<section>.scd COMPONENT <component> [ALIASES <name.section>...])
#
# builds <name>.<section>.gz and installs it in man<section>, with each alias a symbolic link to
# it (the way one page serves gzip and gunzip). Without scdoc at configure time the pages are
# skipped with one warning.
find_program(VORNIC_SCDOC scdoc)
find_program(VORNIC_GZIP gzip)
if(NOT VORNIC_SCDOC OR NOT VORNIC_GZIP)
  message(WARNING "scdoc or gzip not found: the man pages are neither built nor installed")
endif()
set(VORNIC_MAN_DIR ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${VORNIC_MAN_DIR})

function(vornic_add_man_page source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "ALIASES")
  if(NOT VORNIC_SCDOC OR NOT VORNIC_GZIP)
    return()
  endif()
  get_filename_component(page ${source} NAME_WLE)  # vornic6.1
  string(REGEX MATCH "[^.]+$" section ${page})
  set(output ${VORNIC_MAN_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${VORNIC_SCDOC} -DGZIP=${VORNIC_GZIP}
            -DINPUT=${source} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
    COMMENT "Man page ${page}"
    VERBATIM)
  string(REPLACE "." "_" target ${page})
  add_custom_target(vornic_man_${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${arg_COMPONENT})
  foreach(alias IN LISTS arg_ALIASES)
    file(CREATE_LINK ${page}.gz ${VORNIC_MAN_DIR}/${alias}.gz SYMBOLIC)
    install(FILES ${VORNIC_MAN_DIR}/${alias}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
      COMPONENT ${arg_COMPONENT})
  endforeach()
endfunction()
