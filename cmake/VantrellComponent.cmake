# vantrell_component(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                    [PRECOMPILE <headers...>] [EXCLUDE <folders...>])
#
# A component is a static library built from every source in its module
# folders (one folder per concern). Headers are included as
# "<component>/<module>/<file>.hpp" from the components/ root. PRECOMPILE
# names heavy headers most of its sources include (parsed once per target).
# EXCLUDE leaves module folders out (a second, smaller library of the
# component builds them).
function(vantrell_component target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;PRECOMPILE;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/components")
  target_link_libraries(${target} PUBLIC vantrell::options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${ARG_PRECOMPILE})
  endif()
endfunction()

# vantrell_tests(<target> LABEL <unit|integration|ui> SOURCES <files...> DEPS <targets...>)
#
# One GoogleTest program per component and label, run by CTest as one test
# carrying the label (a process per case would cost more than the cases).
function(vantrell_tests target)
  if(NOT VANTRELL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PRECOMPILE" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vantrell::options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The test framework and the standard library are in every test source.
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <string> <string_view> <vector> <map> <optional>
    <memory> <functional> <filesystem> ${ARG_PRECOMPILE})
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
endfunction()
