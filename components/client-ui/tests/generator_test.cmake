# The AppState generator keeps the UI in step with the presentation record:
# the real table and crosswalk give 177 bound fields; a crosswalk that lost a
# row, names a field differently, binds a UI property twice, repeats a row,
# names a field the table lacks or has a malformed row stops it.
#
#   cmake -DGENERATOR=... -DCONTRACT_DEF=... -DCROSSWALK=... -DTEMPLATE=...
#         -DWORK_DIR=... -P generator_test.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${CROSSWALK}" crosswalk)

# Runs the generator on `text` as the crosswalk; sets `result` and `output`.
function(generate name text)
  set(dir "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/crosswalk.tsv" "${text}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DCONTRACT_DEF=${CONTRACT_DEF}" "-DCROSSWALK=${dir}/crosswalk.tsv"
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

string(REGEX REPLACE "\n42\t[^\n]*" "" missing "${crosswalk}")
expect_refusal(missing_row "${missing}" "field 42 (diagnostics_running) has no crosswalk row")

string(REPLACE "\n42\tdiagnostics_running\t" "\n42\tdiagnostics_active\t" renamed "${crosswalk}")
expect_refusal(renamed_field "${renamed}" "crosswalk row 42 names `diagnostics_active`")

string(REPLACE "\tdiagnostics_collecting\t" "\tbusy\t" twice "${crosswalk}")
expect_refusal(bound_twice "${twice}" "UI property busy is bound twice")

string(REGEX MATCH "\n(42\t[^\n]*)" row_42 "${crosswalk}")
expect_refusal(repeated_row "${crosswalk}${CMAKE_MATCH_1}\n" "crosswalk row 42 appears twice")

expect_refusal(unknown_field "${crosswalk}190\tbeyond_the_table\t-\t\tno such field\n"
  "crosswalk row 190 names no field of the table")

string(REPLACE "\n42\tdiagnostics_running\tdiagnostics_collecting\t"
  "\n42\tdiagnostics_running\tdiagnostics_collecting\textra\t" wide "${crosswalk}")
expect_refusal(six_columns "${wide}" "crosswalk line 44 is not five tab-separated columns")

string(REPLACE "\n42\tdiagnostics_running\tdiagnostics_collecting\t"
  "\n42 | diagnostics_running | diagnostics_collecting |" markdown "${crosswalk}")
expect_refusal(markdown_row "${markdown}" "crosswalk line 44 is not five tab-separated columns")

string(REPLACE "index\twire_name\t" "index\twire\t" headless "${crosswalk}")
expect_refusal(no_header "${headless}" "does not start with its header row")
