# Preprocesses one include with exactly the include directories a target's
# own sources get, and checks that the header is found or refused as the
# layers require.
#
#   cmake -DCOMPILER=<c++> -DINCLUDES=<dir|dir|...> -DHEADER=<a/b.hpp>
#         -DEXPECT=<found|refused> -P check_include.cmake

cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/require_variables.cmake")
require_variables(check_include COMPILER HEADER EXPECT)

set(flags "")
string(REPLACE "|" ";" dirs "${INCLUDES}")
foreach(dir IN LISTS dirs)
  if(NOT dir STREQUAL "")
    list(APPEND flags "-I${dir}")
  endif()
endforeach()

execute_process(
  COMMAND "${COMPILER}" -std=c++23 -E -x c++ ${flags} -include "${HEADER}" -o /dev/null /dev/null
  RESULT_VARIABLE code
  ERROR_VARIABLE err)

string(FIND "${err}" "${HEADER}: No such file or directory" missing)
if(EXPECT STREQUAL "found")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be reachable, but preprocessing it failed:\n${err}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(code EQUAL 0)
    message(FATAL_ERROR "${HEADER} is reachable, but this layer must not include it")
  endif()
  if(missing EQUAL -1)
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${err}")
  endif()
else()
  message(FATAL_ERROR "check_include: EXPECT must be found or refused, not ${EXPECT}")
endif()
