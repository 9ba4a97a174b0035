#pragma once

// Chinese names of countries and regions by ISO 3166-1 alpha-2 code.
//
// For now this holds only the regions that the detection texts name so far
// (US, HK, TW, JP); the full table of assigned codes belongs with the
// detection catalogue and replaces this one without changing the call.

#include <optional>
#include <string_view>

namespace vantrell::core {

// The Chinese name of the code (ASCII letters in any case); none when the
// table has no such code.
std::optional<std::string_view> country_name_zh(std::string_view code);

}  // namespace vantrell::core
