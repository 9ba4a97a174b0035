#pragma once

// How the desktop's traffic reaches the running core: not at all (off),
// through the desktop's system proxy pointed at the mixed port (system), or
// through the core's TUN device (tun). The switch puts the previous mode
// back when it fails; the network state of a running core (routing mode,
// selections, TUN, system proxy) is captured before a restart and put back
// after it. Only running state changes here; recording the mode in the
// settings is the caller's (switches.hpp).
//
// The truth is read every time: TUN from the core, the system proxy from the
// desktop against system-proxy.json.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/protection.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/platform.hpp"

namespace vantrell::runtime {

struct Engine;

// Off without a core only puts the desktop's settings back; otherwise the
// core must answer, then switch_proxy_mode.
boost::asio::awaitable<core::Result<void>> set_proxy_mode(Engine& engine, core::ProxyMode mode);

// apply_proxy_mode with the previous mode restored on failure: "代理模式切换失败，
// 已恢复原模式", or "代理模式切换失败，恢复原模式也失败：" + the restore's failure.
boost::asio::awaitable<core::Result<void>> switch_proxy_mode(Engine& engine, core::ProxyMode mode);

// tun when the core has TUN on, else system while the desktop shows the
// program's proxy, else off.
boost::asio::awaitable<core::Result<core::ProxyMode>> current_proxy_mode(Engine& engine);

// current_proxy_mode of a running core; without one, from the desktop only.
boost::asio::awaitable<core::Result<core::ProxyMode>> effective_proxy_mode(Engine& engine);

// TUN off before the system proxy is set; the system proxy removed before
// TUN is turned on. No restore.
boost::asio::awaitable<core::Result<void>> apply_proxy_mode(Engine& engine, core::ProxyMode mode);

// None when no core runs.
boost::asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(
    Engine& engine);

// Starts the core (with its start-up record) and puts `state` back: routing
// mode, selections, TUN, system proxy; the first failure ends it.
boost::asio::awaitable<core::Result<void>> restore_network_state(Engine& engine,
                                                                 NetworkState state);

// The host check against the core's live configuration, IPv6 always judged.
boost::asio::awaitable<core::Result<void>> inspect_tun_network(Engine& engine);

}  // namespace vantrell::runtime
