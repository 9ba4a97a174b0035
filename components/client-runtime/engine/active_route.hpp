#pragma once

// Which way traffic leaves the running core now: the chain of selections
// from the policy at which the routing mode starts down to a node or a
// built-in policy, for the header line of the status snapshot.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/controller/replies.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// header_route on the blocking pool (it may read and parse
// runtime/config.yaml); the cached name without leaving the caller.
boost::asio::awaitable<core::Result<std::string>> load_header_route(Engine& engine);

// The route for the core's routing `mode`: the protected node alone while a
// Claude protection is on; else from the mode's entry policy (the header
// route in rule mode, GLOBAL, DIRECT) through `proxies`, or, when that map is
// empty, one controller read per name. No route for a loop, more than 16
// names, or an entry policy the core does not know. `proxies` (often the
// whole proxies reply) is read in place and must outlive the call.
boost::asio::awaitable<core::Result<std::optional<std::vector<std::string>>>> resolve_active_route(
    Engine& engine, std::string mode, const core::controller::ProxyMap& proxies);

}  // namespace vantrell::runtime
