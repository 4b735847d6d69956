# `file -m magic/vornic.magic` on files made by the built programs, on a negative length, a cut
# header and a foreign file. Needs the file(1) command; skipped with a notice without it.
find_program(VORNIC_FILE_PROGRAM file)
if(NOT VORNIC_FILE_PROGRAM)
  message(STATUS "file(1) not found: the test of magic/vornic.magic is not added")
  return()
endif()
add_test(NAME magic.names_containers
  COMMAND ${PROJECT_SOURCE_DIR}/magic/check ${VORNIC_FILE_PROGRAM}
          ${PROJECT_SOURCE_DIR}/magic/vornic.magic $<TARGET_FILE:vornic6> $<TARGET_FILE:vornic8>
          ${PROJECT_SOURCE_DIR}/samples/harbour-notes.txt)
