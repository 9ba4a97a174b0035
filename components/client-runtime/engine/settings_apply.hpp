#pragma once

// A complete new Settings from a client, carried out as the change needs:
// most fields only rewrite settings.json; the DNS and Fake-IP fields
// regenerate the active profile's configuration through the configuration
// commit; the controller port, the mixed port and the secret restart the
// core on the new ports with a new controller client, keeping the user's
// running state (routing mode, selections, TUN, system proxy), and put the
// old settings and state back when the restart fails. The Claude protection
// and the global override switch have operations of their own.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// Which path a settings change takes.
enum class SettingsChange { plain, regenerate, restart };

// The path from the current to the new settings (the refused fields are
// checked by apply_settings).
SettingsChange classify_settings_change(const core::Settings& current, const core::Settings& next);

// The new settings normalised, with the engine's direct download port;
// refused with the settings' checks, the protection locks, "请使用 Claude 保护开关",
// "请使用全局覆写编辑器", "端口 N 已被占用，设置未改变". A failed restart reads
// "设置应用失败，已恢复旧端口与运行状态", "设置已恢复，但旧内核重新启动失败" or
// "设置应用失败，停止新内核失败" over the cause.
boost::asio::awaitable<core::Result<void>> apply_settings(Engine& engine, core::Settings next);

// A new mixed port; when it is the controller port, the controller moves to
// a free port of 127.0.0.1.
boost::asio::awaitable<core::Result<void>> change_mixed_port(Engine& engine, std::uint16_t port);

}  // namespace vantrell::runtime
