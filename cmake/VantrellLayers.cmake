# Tests of the layers: each row preprocesses one include with the include
# directories that the target's own sources get, and expects it found or
# refused. Only linked components are reachable (vantrell_include_root), so
# client-core knows no engine, desktop-protocol no backend, the UI process no
# engine, and the desktop program and the UI process only meet through the
# pipe protocol. Included by the top-level CMakeLists after every target exists;
# rows of targets this build does not have are left out.

if(NOT VANTRELL_BUILD_TESTS)
  return()
endif()

# name | target | header | found or refused
set(vantrell_layer_cases
  "protocol_knows_no_core|desktop_protocol|client-core/error/error.hpp|refused"
  "protocol_knows_no_engine|desktop_protocol|client-runtime/engine/engine.hpp|refused"
  "protocol_sees_itself|desktop_protocol|desktop-protocol/codec/wire.hpp|found"
  "core_knows_no_engine|client_core|client-runtime/engine/engine.hpp|refused"
  "core_knows_no_protocol|client_core|desktop-protocol/codec/wire.hpp|refused"
  "core_base_knows_no_engine|client_core_base|client-runtime/engine/engine.hpp|refused"
  "runtime_sees_core|client_runtime|client-core/error/error.hpp|found"
  "runtime_knows_no_ui|client_runtime|client-ui/window/main_window.hpp|refused"
  "runtime_knows_no_desktop_program|client_runtime|desktop/application/application.hpp|refused"
  "desktop_program_sees_engine|desktop_app|client-runtime/engine/engine.hpp|found"
  "desktop_program_sees_protocol|desktop_app|desktop-protocol/codec/wire.hpp|found"
  "desktop_program_knows_no_ui|desktop_app|client-ui/window/main_window.hpp|refused"
  "desktop_program_knows_no_ui_process|desktop_app|desktop-ui/startup/ui_main.hpp|refused"
  "ui_markup_knows_no_engine|client_ui|client-runtime/engine/engine.hpp|refused"
  "ui_process_knows_no_engine|desktop_ui|client-runtime/engine/engine.hpp|refused"
  "ui_process_sees_language|desktop_ui|client-core/i18n/language.hpp|found"
  "ui_process_knows_no_desktop_program|desktop_ui|desktop/application/application.hpp|refused")

foreach(row IN LISTS vantrell_layer_cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 target)
  list(GET fields 2 header)
  list(GET fields 3 expect)
  if(NOT TARGET ${target})
    continue()
  endif()
  add_test(NAME layers_${name}
    COMMAND "${CMAKE_COMMAND}"
      "-DCOMPILER=${CMAKE_CXX_COMPILER}"
      "-DINCLUDES=$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,|>"
      "-DHEADER=${header}" "-DEXPECT=${expect}"
      -P "${PROJECT_SOURCE_DIR}/cmake/check_include.cmake")
  set_tests_properties(layers_${name} PROPERTIES LABELS unit)
endforeach()

# The UI process links only client_core_base of client-core: crypto, curl,
# RE2 and libyaml stay out of it.
if(TARGET vantrell-desktop-ui)
  add_test(NAME layers_ui_process_libraries
    COMMAND "${CMAKE_COMMAND}"
      "-DPROGRAM=$<TARGET_FILE:vantrell-desktop-ui>"
      "-DFORBIDDEN=libcrypto|libssl|libcurl|libre2|libyaml"
      -P "${PROJECT_SOURCE_DIR}/cmake/check_needed.cmake")
  set_tests_properties(layers_ui_process_libraries PROPERTIES LABELS unit)
endif()
