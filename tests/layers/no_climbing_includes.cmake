# cmake -DROOT=<source root> -P no_climbing_includes.cmake
# A quoted include that climbs out of its folder ("../format8/...") would reach any layer past
# the include paths; none of the layers' files has one.
foreach(layer common format6 format8 lib cli apps include)
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.hpp ${ROOT}/${layer}/*.c
       ${ROOT}/${layer}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    if(climbing)
      message(SEND_ERROR "${f}: ${climbing}")
    endif()
  endforeach()
endforeach()
