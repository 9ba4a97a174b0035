#pragma once

// The routing mode of the running core ("rule", "global" or "direct"),
// saved as the settings' run_mode in the same step, and the core's side of
// TUN: switching the core's TUN device with the checks that make a failure
// understandable, and reading whether it is on. Every operation runs with
// the engine to itself; the forwarding of a remote engine happens before
// these local halves.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json_value.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// Patches the core's mode and commits run_mode to settings.json; when
// either fails, the core's previous mode and the file are put back and the
// failure reads "运行模式保存失败；运行状态恢复：" + outcome + "；文件恢复：" + outcome.
// Refused during a Claude protection ("Claude 保护已锁定当前运行模式，请先关闭保护再切换模式").
boost::asio::awaitable<core::Result<void>> set_routing_mode(Engine& engine, std::string mode);

// The core's mode only: "模式无效" for anything but the three exact names,
// then the version check and PATCH configs {"mode": mode}.
boost::asio::awaitable<core::Result<void>> apply_mode_value(Engine& engine, std::string mode);

// Turns the core's TUN on or off and checks that the core followed. On:
// the device, the core process and its capabilities are checked first, and
// the host's routes must leave through TUN afterwards.
boost::asio::awaitable<core::Result<void>> switch_tun(Engine& engine, bool enable);

// The core's "tun" → "enable"; anything but a boolean reads as off.
boost::asio::awaitable<core::Result<bool>> read_tun_enabled(Engine& engine);
bool tun_enable_flag(const core::JsonValue& configs);

// switch_tun; the TUN side of the proxy-mode switch.
boost::asio::awaitable<core::Result<void>> set_tun_enabled(Engine& engine, bool enable);

}  // namespace vantrell::runtime
