cmake_minimum_required(VERSION 3.25)

# Generates AppState's header and the binding's field table from the
# presentation record's field table and the UI names of its crosswalk.
#
#   cmake -DCONTRACT_DEF=<contract_state.def> -DCROSSWALK=<crosswalk.tsv>
#         -DTEMPLATE=<app_state.hpp.in> -DOUTPUT_DIR=<dir> -P generate_app_state.cmake
#
# Writes <dir>/app_state.hpp (the typed QObject; moc does not expand macros,
# so the properties are spelled out here) and <dir>/app_state_fields.def, an
# X-macro table of the bound fields in wire order:
#
#   VANTRELL_APP_STATE_FIELD(index, wire_name, ui_name, kind)
#
# Every field of the table must have a crosswalk row with the same wire name
# and either a UI property or "-" (not bound), and every crosswalk row must
# name a field of the table; anything else stops the build.

foreach(var CONTRACT_DEF CROSSWALK TEMPLATE OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "generate_app_state: ${var} is not set")
  endif()
endforeach()

# ---- the crosswalk: index -> wire name and UI property ----------------------
# A header row, then one row per field: index, wire name, UI property ("-"
# when not bound), other UI names, meaning; exactly five tab-separated columns.
set(crosswalk_header "index\twire_name\tui_property\tother_ui_names\tmeaning")
# (List operations would split rows at the semicolons of their texts: the
# rows are only walked.)
file(STRINGS "${CROSSWALK}" crosswalk_rows ENCODING UTF-8)
set(header_read FALSE)
set(line 0)
foreach(row IN LISTS crosswalk_rows)
  math(EXPR line "${line} + 1")
  if(NOT header_read)
    if(NOT row STREQUAL crosswalk_header)
      message(FATAL_ERROR "generate_app_state: the crosswalk does not start with its header row")
    endif()
    set(header_read TRUE)
    continue()
  endif()
  if(NOT row MATCHES "^([0-9]+)\t([a-z0-9_]+)\t([a-z0-9_]+|-)\t[^\t]*\t[^\t]*$")
    message(FATAL_ERROR
      "generate_app_state: crosswalk line ${line} is not five tab-separated columns")
  endif()
  set(index "${CMAKE_MATCH_1}")
  if(seen_${index})
    message(FATAL_ERROR "generate_app_state: crosswalk row ${index} appears twice")
  endif()
  set(seen_${index} TRUE)
  list(APPEND crosswalk_indices ${index})
  set(wire_${index} "${CMAKE_MATCH_2}")
  if(CMAKE_MATCH_3 STREQUAL "-")
    set(ui_${index} "")
  else()
    set(ui_${index} "${CMAKE_MATCH_3}")
  endif()
endforeach()

# ---- the field table ----------------------------------------------------------
file(STRINGS "${CONTRACT_DEF}" def_lines ENCODING UTF-8 REGEX "^VANTRELL_CONTRACT_FIELD\\(")

set(properties "")
set(accessors "")
set(signals "")
set(members "")
set(fields "")
set(ui_names "")
set(expected_index 0)

foreach(line IN LISTS def_lines)
  if(NOT line MATCHES "^VANTRELL_CONTRACT_FIELD\\(([0-9]+), ([a-z0-9_]+), ([a-z0-9_]+), (.*)\\)$")
    message(FATAL_ERROR "generate_app_state: unreadable field line: ${line}")
  endif()
  set(index "${CMAKE_MATCH_1}")
  set(wire "${CMAKE_MATCH_2}")
  set(kind "${CMAKE_MATCH_3}")
  set(default "${CMAKE_MATCH_4}")
  if(NOT index EQUAL expected_index)
    message(FATAL_ERROR "generate_app_state: field ${index} out of order (expected ${expected_index})")
  endif()
  math(EXPR expected_index "${expected_index} + 1")
  if(NOT seen_${index})
    message(FATAL_ERROR "generate_app_state: field ${index} (${wire}) has no crosswalk row")
  endif()
  if(NOT wire_${index} STREQUAL wire)
    message(FATAL_ERROR
      "generate_app_state: crosswalk row ${index} names `${wire_${index}}`, the table `${wire}`")
  endif()
  set(name "${ui_${index}}")
  if(name STREQUAL "")
    continue()
  endif()
  if(name IN_LIST ui_names)
    message(FATAL_ERROR "generate_app_state: UI property ${name} is bound twice")
  endif()
  list(APPEND ui_names "${name}")

  string(APPEND fields "VANTRELL_APP_STATE_FIELD(${index}, ${wire}, ${name}, ${kind})\n")
  string(APPEND signals "  void ${name}_changed();\n")

  if(kind MATCHES "_list$")
    set(model "vantrell::ui::app_state_model::${kind}")
    string(APPEND properties
      "  Q_PROPERTY(vantrell::ui::ListModelBase* ${name} READ ${name} NOTIFY ${name}_changed)\n")
    string(APPEND accessors
      "  ${model}* ${name}() const { return ${name}_; }\n"
      "  void set_${name}(${model}* model) {\n"
      "    if (adopt_model(${name}_, model)) emit ${name}_changed();\n"
      "  }\n")
    string(APPEND members "  ${model}* ${name}_ = new ${model}(this);\n")
    continue()
  endif()

  if(kind STREQUAL "flag")
    set(type "bool")
    set(param "bool")
    set(init "${default}")
  elseif(kind STREQUAL "int32")
    set(type "int")
    set(param "int")
    set(init "${default}")
  elseif(kind STREQUAL "float32")
    set(type "double")
    set(param "double")
    set(init "${default}")
  elseif(kind STREQUAL "text")
    set(type "QString")
    set(param "const QString&")
    if(default STREQUAL "\"\"")
      set(init "QString()")
    else()
      set(init "QStringLiteral(${default})")
    endif()
  else()
    message(FATAL_ERROR "generate_app_state: field ${index} has the unknown kind ${kind}")
  endif()
  string(APPEND properties
    "  Q_PROPERTY(${type} ${name} READ ${name} WRITE set_${name} NOTIFY ${name}_changed)\n")
  string(APPEND accessors
    "  ${type} ${name}() const { return ${name}_; }\n"
    "  void set_${name}(${param} value) {\n"
    "    if (${name}_ == value) return;\n"
    "    ${name}_ = value;\n"
    "    emit ${name}_changed();\n"
    "  }\n")
  string(APPEND members "  ${type} ${name}_ = ${init};\n")
endforeach()

foreach(index IN LISTS crosswalk_indices)
  if(index GREATER_EQUAL expected_index)
    message(FATAL_ERROR "generate_app_state: crosswalk row ${index} names no field of the table")
  endif()
endforeach()

# ---- what the UI keeps itself: the scroll offsets of the view state ----------
foreach(slot RANGE 1 13)
  set(name "scroll_offset_${slot}")
  string(APPEND properties
    "  Q_PROPERTY(double ${name} READ ${name} WRITE set_${name} NOTIFY ${name}_changed)\n")
  string(APPEND accessors
    "  double ${name}() const { return ${name}_; }\n"
    "  void set_${name}(double value) {\n"
    "    if (${name}_ == value) return;\n"
    "    ${name}_ = value;\n"
    "    emit ${name}_changed();\n"
    "  }\n")
  string(APPEND signals "  void ${name}_changed();\n")
  string(APPEND members "  double ${name}_ = 0.0;\n")
endforeach()

set(APP_STATE_PROPERTIES "${properties}")
set(APP_STATE_ACCESSORS "${accessors}")
set(APP_STATE_SIGNALS "${signals}")
set(APP_STATE_MEMBERS "${members}")
configure_file("${TEMPLATE}" "${OUTPUT_DIR}/app_state.hpp" @ONLY)

string(CONCAT table_text
  "// GENERATED by generate_app_state.cmake: the bound fields of the presentation\n"
  "// record in wire order, with AppState's property for each. No include guard:\n"
  "// includers define VANTRELL_APP_STATE_FIELD(index, wire_name, ui_name, kind)\n"
  "// first and #undef it after.\n"
  "${fields}")
file(CONFIGURE OUTPUT "${OUTPUT_DIR}/app_state_fields.def" CONTENT "${table_text}" @ONLY)
