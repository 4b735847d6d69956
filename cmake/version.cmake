# <vornic/version.h> from the project's version, so that the macros, vornic_version() and the
# packages cannot disagree. The folder it lands in is on the public include path of the library
# targets (lib/CMakeLists.txt) and is installed with the other headers (cmake/install.cmake).
set(VORNIC_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
foreach(_part MINOR PATCH)
  # VORNIC_VERSION_NUMBER gives each part two decimal digits.
  if(PROJECT_VERSION_${_part} GREATER 99)
    message(FATAL_ERROR "the version's ${_part} part must stay below 100")
  endif()
endforeach()
math(EXPR VORNIC_VERSION_NUMBER
  "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${VORNIC_GENERATED_INCLUDE_DIR}/vornic/version.h @ONLY)
