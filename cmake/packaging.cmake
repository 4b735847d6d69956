# Debian packages through CPack, one per install component:
#   libvornic1     the shared library                      (component runtime)
#   libvornic-dev  headers, static library, CMake package,
#                  vornic.pc, libvornic(3)                 (component dev)
#   vornic         the programs, their man pages, the magic (component programs)
#   python3-vornic the Python module, when it is built       (component python)
# Build them from a configure for the system's prefix, so that the libraries and vornic.pc land
# in the multiarch folder:
#   cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/package && cpack --config build/package/CPackConfig.cmake -B DIR

# The package version is the changelog's latest entry, "vornic (UPSTREAM-RELEASE) ...", as in a
# Debian source package; its upstream part must be the project's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _vornic_changelog_top LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(NOT _vornic_changelog_top MATCHES "^vornic \\(([^-)]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is no entry: ${_vornic_changelog_top}")
endif()
set(VORNIC_DEB_RELEASE ${CMAKE_MATCH_2})
set(VORNIC_DEB_VERSION ${CMAKE_MATCH_1}-${VORNIC_DEB_RELEASE})
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/changelog's latest entry is for ${CMAKE_MATCH_1}, the project is at "
                  "${PROJECT_VERSION}: the packages need an entry for the project's version")
endif()
set(VORNIC_MAINTAINER "vornic developers <developers@vornic.example>")

# Each package carries the copyright file and the changelog in /usr/share/doc/<package>. Only a
# package build asks for these; a plain `cmake --install` leaves them out.
set(_vornic_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${_vornic_changelog}
  COMMAND ${CMAKE_COMMAND} -DGZIP=${VORNIC_GZIP} -DINPUT=${PROJECT_SOURCE_DIR}/packaging/changelog
          -DOUTPUT=${_vornic_changelog} -P ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
  COMMENT "Debian changelog"
  VERBATIM)
add_custom_target(vornic_debian_changelog ALL DEPENDS ${_vornic_changelog})

set(_vornic_packages runtime:libvornic1 dev:libvornic-dev programs:vornic)
if(TARGET vornic_python)
  list(APPEND _vornic_packages python:python3-vornic)
endif()
foreach(_component_package ${_vornic_packages})
  string(REPLACE ":" ";" _pair ${_component_package})
  list(GET _pair 0 _component)
  list(GET _pair 1 _package)
  string(TOUPPER ${_component} _COMPONENT)
  set(CPACK_DEBIAN_${_COMPONENT}_PACKAGE_NAME ${_package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_vornic_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornic)
set(CPACK_PACKAGE_VENDOR "vornic developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORNIC_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev programs)
if(TARGET vornic_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${VORNIC_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE vornic)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORNIC_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library's folder is one that ldconfig reads: the package says so through a trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libvornic1/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "lossless compression library for the 6V and 8V formats
libvornic compresses and restores data in the 6V and 8V formats, in memory
or streamed through callbacks, with reusable contexts that keep the model
tables between runs.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libvornic1 (= ${VORNIC_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "lossless compression library for the 6V and 8V formats (development)
libvornic compresses and restores data in the 6V and 8V formats, in memory
or streamed through callbacks, with reusable contexts that keep the model
tables between runs.
.
This package holds the C and C++ headers, the static library, the CMake
package (find_package(vornic)), the pkg-config file and libvornic(3).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
if(VORNIC_SHARED_PROGRAMS)
  # The programs link libvornic.so.1, which the libvornic1 package built beside them provides:
  # dpkg-shlibdeps finds it in the build tree and the dependency is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libvornic1 (= ${VORNIC_DEB_VERSION})")
endif()
set(_vornic_programs_text "vornic6 and vornic8 compress a file into the 6V or the 8V format and restore
it.")
if(TARGET vornic)
  string(APPEND _vornic_programs_text " The vornic command handles both formats with the options and habits
of the usual compressors: many files at once, standard input and output.")
endif()
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "file compressors for the 6V and 8V formats
${_vornic_programs_text}
.
The package also holds a magic fragment that lets file(1) name both kinds of
compressed file.")

if(TARGET vornic_python)
  # The extension is built for one Python version (its file name carries it); it links
  # libvornic.so.1, as the programs do.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/python3-vornic/postinst
    ${PROJECT_SOURCE_DIR}/packaging/python3-vornic/prerm)
  math(EXPR _vornic_python_next "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), \
python3 (<< ${Python_VERSION_MAJOR}.${_vornic_python_next})")
  if(VORNIC_SHARED_PROGRAMS)
    string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", libvornic1 (= ${VORNIC_DEB_VERSION})")
  endif()
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module for the 6V and 8V compression formats
The vornic module compresses and restores data in the 6V and 8V formats with
the habits of the standard library's zlib, bz2 and lzma modules: one-shot
calls, reusable contexts, incremental compressor and decompressor objects and
vornic.open() for files in binary and text modes. Every coding call releases
the GIL.")
endif()

include(CPack)
