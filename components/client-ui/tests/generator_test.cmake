# The AppState generator keeps the UI in step with the presentation record:
# the real table and crosswalk give 177 bound fields; a crosswalk that lost a
# row, names a field differently or binds a UI property twice stops it.
#
#   cmake -DGENERATOR=... -DCONTRACT_DEF=... -DCROSSWALK=... -DTEMPLATE=...
#         -DWORK_DIR=... -P generator_test.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${CROSSWALK}" crosswalk)

# Runs the generator on `text` as the crosswalk; sets `result` and `output`.
function(generate name text)
  set(dir "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/CROSSWALK.md" "${text}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DCONTRACT_DEF=${CONTRACT_DEF}" "-DCROSSWALK=${dir}/CROSSWALK.md"
      "-DTEMPLATE=${TEMPLATE}" "-DOUTPUT_DIR=${dir}" -P "${GENERATOR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result "${code}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
  set(dir "${dir}" PARENT_SCOPE)
endfunction()

function(expect_refusal name text message)
  generate("${name}" "${text}")
  if(result EQUAL 0)
    message(FATAL_ERROR "${name}: the generator accepted a crosswalk it must refuse")
  endif()
  string(FIND "${output}" "${message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: expected \"${message}\" in:\n${output}")
  endif()
endfunction()

generate(real "${crosswalk}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "real crosswalk refused:\n${output}")
endif()
file(STRINGS "${dir}/app_state_fields.def" bound REGEX "^VANTRELL_APP_STATE_FIELD\\(")
list(LENGTH bound count)
if(NOT count EQUAL 177)
  message(FATAL_ERROR "expected 177 bound fields, got ${count}")
endif()

string(REGEX REPLACE "\n\\| 42 \\| [^\n]*" "" missing "${crosswalk}")
expect_refusal(missing_row "${missing}" "field 42 (diagnostics_running) has no crosswalk row")

string(REPLACE "| 42 | `diagnostics_running` |" "| 42 | `diagnostics_active` |" renamed
  "${crosswalk}")
expect_refusal(renamed_field "${renamed}" "crosswalk row 42 names `diagnostics_active`")

string(REPLACE "| `diagnostics_collecting` |" "| `busy` |" twice "${crosswalk}")
expect_refusal(bound_twice "${twice}" "UI property busy is bound twice")
