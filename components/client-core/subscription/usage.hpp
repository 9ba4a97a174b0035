#pragma once

// The usage summary of a subscription: the amounts and expiry that the
// subscription server reports in its "subscription-userinfo" header
// ("upload=…; download=…; total=…; expire=…"), and the last update time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

// The parts of the summary: used or per-direction amounts, expiry, update
// time; `updated` is Unix seconds, 0 for none.
std::vector<std::string> subscription_usage_parts(std::optional<std::string_view> header,
                                                  std::uint64_t updated, Language language);

// The parts joined with " · ".
std::string subscription_usage_text(std::optional<std::string_view> header, std::uint64_t updated,
                                    Language language);

}  // namespace vantrell::core
