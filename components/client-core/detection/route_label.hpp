#pragma once

// Names of the routes that downloads and network probes try ("直连",
// "内核代理", ...), as they appear in composed Chinese messages.

#include <optional>
#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

// The route label for one of the five Chinese route names, in `language`;
// none for any other text.
std::optional<std::string_view> route_label(std::string_view chinese, Language language);

}  // namespace vantrell::core
