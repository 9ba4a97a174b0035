#pragma once

// The four switches that the desktop's requests and the control commands
// run the same way: a node of a proxy group, the proxy mode with the
// setting saved, the routing mode, and the Claude protection. These are the
// local halves: the caller holds the engine lock, and a remote engine
// forwards before it gets here (only the desktop check of the system proxy
// mode runs for both).

#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/protection.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/platform.hpp"
#include "client-runtime/engine/remote.hpp"

namespace vantrell::runtime {

struct Engine;

// select_node (remote.hpp) is the node switch of requests and commands: it
// forwards to a background that serves the data directory, else switches here.

// Nothing, or the desktop's refusal of the system proxy mode; the first
// step of change_proxy_mode, also on a remote engine.
boost::asio::awaitable<core::Result<void>> check_proxy_mode_supported(Engine& engine,
                                                                      core::ProxyMode mode);

// The proxy mode applied and saved as the settings' proxy_mode. TUN first
// makes sure the core holds the TUN capabilities (restarting it with the
// user's authorisation when needed). On failure the running state and
// settings.json are put back: "代理模式保存失败；运行状态恢复：" + outcome + "；文件恢复：" +
// outcome.
boost::asio::awaitable<core::Result<void>> change_proxy_mode(Engine& engine, core::ProxyMode mode);

// set_routing_mode.
boost::asio::awaitable<core::Result<void>> change_routing_mode(Engine& engine, std::string mode);

// The node walk of switching the protection on (the profile id left empty):
// from the entry policy of the routing mode through the groups' current
// members to one concrete node, refusing DIRECT, built-in policies, loops,
// more than 16 names and groups without a current node.
boost::asio::awaitable<core::Result<ProtectionTarget>> resolve_protection_target(Engine& engine);

// Nothing when the protection is already as wanted; otherwise under
// protection-transition.lock: off ends the recorded protection, on resolves
// the node ("请先选择订阅" without an active profile) and puts a protection on
// it in force (NetworkModes::protection_switch).
boost::asio::awaitable<core::Result<void>> switch_protection(Engine& engine, bool enabled);

}  // namespace vantrell::runtime
