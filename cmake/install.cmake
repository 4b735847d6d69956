# Install rules: the library (shared and static), its headers, a CMake package and a pkg-config
# file, the programs with their man pages and the libmagic fragment. A plain
#   cmake --install build/release --prefix DIR
# puts all of it under DIR. Components: `runtime` (the shared library), `dev` (headers, static
# library, CMake package, pkg-config file, libvornic(3)) and `programs`; cmake/packaging.cmake
# makes one Debian package of each.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORNIC_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornic)
set(VORNIC_GENERATED_DIR ${PROJECT_BINARY_DIR}/install)

# The library: vornic::vornic (shared) and vornic::vornic_static, as in the build tree.
# The static library's code needs the C++ runtime, which a C program's link leaves out.
target_link_libraries(vornic_static INTERFACE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>")
install(TARGETS vornic_shared vornic_static
  EXPORT vornicTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vornic.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vornic
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${VORNIC_GENERATED_INCLUDE_DIR}/vornic/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornic COMPONENT dev)

# find_package(vornic): the exported targets, the config file and its version file.
install(EXPORT vornicTargets NAMESPACE vornic:: DESTINATION ${VORNIC_CMAKE_PACKAGE_DIR}
  COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornicConfig.cmake.in
  ${VORNIC_GENERATED_DIR}/vornicConfig.cmake
  INSTALL_DESTINATION ${VORNIC_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${VORNIC_GENERATED_DIR}/vornicConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${VORNIC_GENERATED_DIR}/vornicConfig.cmake
  ${VORNIC_GENERATED_DIR}/vornicConfigVersion.cmake
  DESTINATION ${VORNIC_CMAKE_PACKAGE_DIR} COMPONENT dev)

# vornic.pc names the prefix that the files are installed under, which `cmake --install
# --prefix` may change after the configure; so the file is made in two steps: every value but
# the prefix now, the prefix at install time.
set(VORNIC_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
set(VORNIC_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(VORNIC_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
set(VORNIC_PC_PREFIX "@VORNIC_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornic.pc.in ${VORNIC_GENERATED_DIR}/vornic.pc.in @ONLY)
install(CODE "
  set(VORNIC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${VORNIC_GENERATED_DIR}/vornic.pc.in\" \"${VORNIC_GENERATED_DIR}/vornic.pc\" @ONLY)
  " COMPONENT dev)
install(FILES ${VORNIC_GENERATED_DIR}/vornic.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The programs, and what `file` needs to name their files.
foreach(_program vornic6 vornic8 vornic)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/magic/vornic.magic
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vornic COMPONENT programs)
include(${CMAKE_CURRENT_LIST_DIR}/desktop.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/manpages.cmake)
vornic_add_man_page(${PROJECT_SOURCE_DIR}/docs/man/vornic6.1.scd COMPONENT programs
  ALIASES vornic8.1)
vornic_add_man_page(${PROJECT_SOURCE_DIR}/docs/man/libvornic.3.scd COMPONENT dev)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/man/vornic.1.scd)
  vornic_add_man_page(${PROJECT_SOURCE_DIR}/docs/man/vornic.1.scd COMPONENT programs)
endif()

if(VORNIC_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/magic_test.cmake)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
