# GoogleTest for the test programs: the installed package, or in a cross build, where the host's
# libraries cannot link, its sources built for the target CPU (Debian's libgtest-dev ships
# them in /usr/src/googletest).
if(CMAKE_CROSSCOMPILING)
  set(VORNIC_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest's sources, built for the target in a cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its build defines the GTest:: targets that find_package would.
  add_subdirectory(${VORNIC_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
