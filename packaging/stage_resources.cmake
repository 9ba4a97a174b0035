# Lays out the resources directory beside the programs in the build tree, as
# the install tree has it: the core as `mihomo` with its record `core.json`
# ({"exe_sha256": ...}), the installed default configuration `default.yaml`
# and the packaged geodata (the four files and `geodata.json`). Files that
# did not change keep their time stamps.
#
#   cmake -DCORE=<file> -DGEODATA_DIR=<dir or empty> -DDEFAULT_YAML=<file>
#         -DOUTPUT_DIR=<dir> -DSTAMP=<file> -P stage_resources.cmake

cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/require_variables.cmake")
require_variables(stage_resources CORE DEFAULT_YAML OUTPUT_DIR STAMP)

set(geodata_files GeoIP.dat GeoSite.dat Country.mmdb ASN.mmdb geodata.json)

file(MAKE_DIRECTORY "${OUTPUT_DIR}")

if(NOT EXISTS "${CORE}" OR IS_DIRECTORY "${CORE}")
  message(FATAL_ERROR "stage_resources: the core ${CORE} is not a file")
endif()
file(COPY_FILE "${CORE}" "${OUTPUT_DIR}/mihomo" ONLY_IF_DIFFERENT)
file(CHMOD "${OUTPUT_DIR}/mihomo"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

file(SHA256 "${OUTPUT_DIR}/mihomo" core_sha256)
file(CONFIGURE OUTPUT "${OUTPUT_DIR}/core.json"
  CONTENT "{\"exe_sha256\": \"${core_sha256}\"}\n")

file(COPY_FILE "${DEFAULT_YAML}" "${OUTPUT_DIR}/default.yaml" ONLY_IF_DIFFERENT)

foreach(name IN LISTS geodata_files)
  if(GEODATA_DIR)
    if(NOT EXISTS "${GEODATA_DIR}/${name}")
      message(FATAL_ERROR "stage_resources: the geodata directory ${GEODATA_DIR} has no ${name}")
    endif()
    file(COPY_FILE "${GEODATA_DIR}/${name}" "${OUTPUT_DIR}/${name}" ONLY_IF_DIFFERENT)
  else()
    file(REMOVE "${OUTPUT_DIR}/${name}")
  endif()
endforeach()

file(TOUCH "${STAMP}")
