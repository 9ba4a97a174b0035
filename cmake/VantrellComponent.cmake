# Heavy library headers that most sources of some targets include, for their
# PRECOMPILE lists (parsed once per target instead of once per source).
set(VANTRELL_PRECOMPILE_ASIO
  <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp>
  <boost/asio/experimental/awaitable_operators.hpp> <boost/asio/io_context.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp>)
set(VANTRELL_PRECOMPILE_QT
  <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtCore/QVariant>
  <QtGui/QGuiApplication> <QtQml/QQmlComponent> <QtQml/QQmlEngine>
  <QtQuick/QQuickItem> <QtQuick/QQuickWindow>)

# vantrell_precompile(<target> <headers...>)
#
# Gives <target> a precompiled header of <headers...>. Targets asking for the
# same list share one: the first makes it, the others reuse it (REUSE_FROM).
# With the sanitizers each header weighs a hundred megabytes or more, and a
# shared one is also made only once. GCC refuses a shared header whose flags
# do not fit the target (-Winvalid-pch says so) and then parses the headers
# again, so sharing never changes what a source sees.
function(vantrell_precompile target)
  string(MD5 key "${ARGN}")
  get_property(donor GLOBAL PROPERTY vantrell_precompiled_${key})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY vantrell_precompiled_${key} ${target})
  endif()
endfunction()

# vantrell_unity(<target>)
#
# Compiles <target>'s sources in batches when VANTRELL_UNITY_BUILD is on. A
# batch is one translation unit, so names at namespace scope (anonymous
# namespaces included) must be unique across a target's sources.
function(vantrell_unity target)
  if(VANTRELL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTRELL_UNITY_BATCH_SIZE})
    # GCC takes a type from an anonymous namespace in an included source for
    # one of a header's and warns about every function that uses it.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# vantrell_include_root(<target> <name> <directory>)
#
# Publishes <directory> to <target> and its users as "<name>/...": the build
# tree gets a directory of its own holding one link, <name>, to <directory>,
# and that directory becomes <target>'s public include directory. A target
# therefore reaches only the headers of the components it links; an include
# of any other component fails to compile.
function(vantrell_include_root target name directory)
  set(root "${PROJECT_BINARY_DIR}/include/${name}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${directory}" "${root}/${name}" SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# vantrell_component(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                    [PRECOMPILE <headers...>]
#                    [SOURCES <files or folders...>] [EXCLUDE <files or folders...>]
#                    [INCLUDE_ROOT <name>])
#
# A component is a static library built from every source in its module
# folders (one folder per concern). Headers are included as
# "<component>/<module>/<file>.hpp"; the component publishes only its own
# folder under that name (INCLUDE_ROOT, by default the folder's name), so it
# must link every component whose headers it includes (DEPS when its headers
# include them, PRIVATE_DEPS when only its sources do). PRECOMPILE names heavy
# headers most of its sources include (parsed once per target).
#
# SOURCES builds the library from the given files and folders (relative to
# the component's folder) instead of all of them; EXCLUDE leaves files and
# folders out. Two libraries of one component split it this way.
function(vantrell_component target)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS;PRECOMPILE;SOURCES;EXCLUDE" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_SOURCES)
    _vantrell_sources_of(sources "${dir}" ${ARG_SOURCES})
  else()
    _vantrell_sources_of(sources "${dir}" .)
  endif()
  if(ARG_EXCLUDE)
    _vantrell_sources_of(excluded "${dir}" ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${excluded})
  endif()
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(${target} STATIC ${sources})
  if(NOT ARG_INCLUDE_ROOT)
    get_filename_component(ARG_INCLUDE_ROOT "${dir}" NAME)
  endif()
  vantrell_include_root(${target} ${ARG_INCLUDE_ROOT} "${dir}")
  target_link_libraries(${target} PUBLIC vantrell::options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_PRECOMPILE)
    vantrell_precompile(${target} ${ARG_PRECOMPILE})
  endif()
  vantrell_unity(${target})
  vantrell_link_check(${target})
endfunction()

# The sources (*.cpp) of the given files and folders below `dir`.
function(_vantrell_sources_of out dir)
  set(found "")
  foreach(item IN LISTS ARGN)
    get_filename_component(path "${item}" ABSOLUTE BASE_DIR "${dir}")
    if(IS_DIRECTORY "${path}")
      file(GLOB_RECURSE in_folder CONFIGURE_DEPENDS "${path}/*.cpp")
      list(APPEND found ${in_folder})
    elseif(EXISTS "${path}")
      list(APPEND found "${path}")
    else()
      message(FATAL_ERROR "vantrell_component: ${item} does not exist in ${dir}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vantrell_link_check(<library>)
#
# With the tests on, links every object of the static library into a small
# program: a source that uses a library the component does not link, or a
# component it must not know, stops the build here instead of in whichever
# program happens to pull that object in first.
function(vantrell_link_check target)
  if(NOT VANTRELL_BUILD_TESTS)
    return()
  endif()
  set(check "${target}_link_check")
  add_executable(${check} "${PROJECT_SOURCE_DIR}/cmake/link_check.cpp")
  target_link_libraries(${check} PRIVATE vantrell::options "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  # Only the link matters, not the program: without its symbols and debug
  # information it takes a few megabytes instead of a few hundred.
  target_link_options(${check} PRIVATE -Wl,--strip-all)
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
  vantrell_precompile(${target}
    <gtest/gtest.h> <gmock/gmock.h> <string> <string_view> <vector> <map> <optional>
    <memory> <functional> <filesystem> ${ARG_PRECOMPILE})
  vantrell_unity(${target})
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
endfunction()
