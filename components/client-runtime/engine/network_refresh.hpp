#pragma once

// Bringing a running core up to date after the host's network changed.
//
// The refresh reloads the core from runtime/config.yaml with the routing
// mode, the TUN state and the node selections the core actually runs with,
// selects those nodes again, empties the core's DNS cache, closes every
// connection, and checks that the core still answers and, with TUN on, that
// the host's routes go through TUN. The file itself is never rewritten. A
// failed step ends the refresh and leaves the earlier steps in effect.
//
// Every operation runs with the engine to itself.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/controller/client.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// The manual refresh: "当前用户内核未运行" without a local running core;
// progress lines in the client log; a failure is logged and returned under
// "网络刷新未完成，部分步骤可能已经生效，请检查状态".
boost::asio::awaitable<core::Result<void>> refresh_core_network(Engine& engine);

// The refresh itself, without the checks and lines of the manual one (the
// network recovery monitor runs it after a default-route change).
boost::asio::awaitable<core::Result<void>> refresh_outbounds(Engine& engine);

// The controller part: the core's live mode, TUN state and selector choices
// written into `runtime_text`, which the core then loads (force=false); the
// choices sent again; the DNS cache flushed; every connection closed.
boost::asio::awaitable<core::Result<void>> reload_with_live_state(
    core::controller::ControllerClient client, std::string runtime_text);

}  // namespace vantrell::runtime
