#pragma once

// The way traffic leaves the core: from the policy at which the routing mode
// starts, through the selections of nested groups, down to a node or a
// built-in policy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/controller/replies.hpp"

namespace vantrell::core {

// The most names one resolution looks up.
inline constexpr std::size_t ACTIVE_ROUTE_MAX_HOPS = 16;

// "DIRECT" for the mode "direct", "GLOBAL" for "global", else `fallback`.
std::string canonical_policy_name(std::string_view mode, std::string_view fallback);

// The route from `start` through the `now` of each group of `proxies`: ends
// at a built-in policy (included), at a node or unselected group, or at a
// name the map lacks (then only when two names were collected); a loop or
// more than 16 lookups give none.
std::optional<std::vector<std::string>> active_route_from_proxies(
    std::string_view start, const controller::ProxyMap& proxies);

}  // namespace vantrell::core
