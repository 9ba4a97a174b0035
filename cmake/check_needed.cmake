# Checks that a program does not load the named shared libraries: none of
# its NEEDED entries may start with one of the given names.
#
#   cmake -DPROGRAM=<file> -DFORBIDDEN=<libcrypto|libssl|...> -P check_needed.cmake

cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/require_variables.cmake")
require_variables(check_needed PROGRAM FORBIDDEN)

find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${PROGRAM}"
  RESULT_VARIABLE code OUTPUT_VARIABLE dynamic ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}:\n${err}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} lists no shared library at all; is it the right file?")
endif()

string(REPLACE "|" ";" forbidden "${FORBIDDEN}")
set(found "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" library "${entry}")
  foreach(name IN LISTS forbidden)
    if(library MATCHES "^${name}[.-]")
      list(APPEND found "${library}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "${PROGRAM} loads ${found}, which its layer must not link")
endif()
