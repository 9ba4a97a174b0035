#pragma once

// The root certificates compiled into the program: the public web-PKI roots
// trusted for TLS server authentication, taken at build time from the build
// system's ca-certificates package (its Mozilla set, without roots an
// administrator added locally). Each entry is one certificate in PEM form,
// a view of static text; the order has no meaning.

#include <span>
#include <string_view>

namespace vantrell::core::http {

std::span<const std::string_view> builtin_root_certificates();

}  // namespace vantrell::core::http
