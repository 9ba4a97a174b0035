# Writes the source of builtin_root_certificates() from the certificate files
# in ROOTS_DIR (PEM, one or more certificates each) into OUTPUT.
#   cmake -DROOTS_DIR=<dir> -DOUTPUT=<file.cpp> -P builtin_roots.cmake
file(GLOB files "${ROOTS_DIR}/*.crt")
list(SORT files)
set(entries "")
set(count 0)
foreach(file IN LISTS files)
  file(READ "${file}" text)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" blocks "${text}")
  get_filename_component(name "${file}" NAME)
  foreach(block IN LISTS blocks)
    string(APPEND entries "    // ${name}\n    R\"pem(${block})pem\",\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates found in ${ROOTS_DIR} (install ca-certificates)")
endif()
set(source "// Generated from ${ROOTS_DIR} at build time; do not edit.
#include \"client-core/http/root_certificates.hpp\"

namespace vantrell::core::http {
namespace {
constexpr std::string_view kRoots[] = {
${entries}};
}  // namespace

std::span<const std::string_view> builtin_root_certificates() { return kRoots; }

}  // namespace vantrell::core::http
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
