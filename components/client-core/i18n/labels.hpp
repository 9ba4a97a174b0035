#pragma once

// Label texts: short texts (statuses, route names, validation messages) that
// are not translated at display time but chosen by the display language. Each
// label is a function of the language; the texts live in labels.def, one
// label per line.

#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

#define VANTRELL_LABEL(name, chinese, english) std::string_view name(Language language);
#include "client-core/i18n/labels.def"
#undef VANTRELL_LABEL

}  // namespace vantrell::core
