#pragma once

// The tray's node menu: the one group of the current route in which the user
// can pick a node, with its nodes. The walk starts where the routing mode
// sends the traffic ("DIRECT" in direct mode, "GLOBAL" in global mode, else
// the header route, read on the blocking pool when it is not cached) and
// follows each group's current choice, at most 16 steps, until it meets a
// selector group with members. A built-in policy, a loop, a group without a
// current choice or a walk that runs out gives no group; controller failures
// are errors.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-core/control/status.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr std::size_t kTrayRouteSteps = 16;
inline constexpr std::size_t kTrayNodeNames = 200;

// On a remote engine "tray-nodes" asked of the background. No group when no
// core runs.
boost::asio::awaitable<core::Result<std::optional<core::control::Nodes>>> tray_nodes(
    Engine& engine);

}  // namespace vantrell::runtime
