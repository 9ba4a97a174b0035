#pragma once

// Same-domain probes: a check item may name a probe that asks the checked
// service's own domain for the exit address; its line closes the check's
// Chinese detail.

#include <optional>
#include <string>
#include <string_view>

#include "client-core/codec/ip_address.hpp"
#include "client-core/detection/check_result.hpp"

namespace vantrell::core {

// The name of the item's same-domain probe; none when it has none.
std::optional<std::string_view> same_domain_probe_name(const CheckItem& item);

// The Chinese line appended to a detail: "；{name} 同域探针出口：{exit}" when a
// probe ran, "；{name} 同域探针出口未确认" when none ran.
std::string same_domain_probe_line(std::string_view probe_name, const SameDomainProbe* probe,
                                   const IpAddress& exit_address);

}  // namespace vantrell::core
