#pragma once

// The engine's side of the desktop's system proxy: the restore record
// `system-proxy.json` in the data directory, the repair of a proxy that an
// earlier run left pointing at the local mixed port, and the switch the
// proxy-mode operations use. The desktop settings themselves belong to the
// platform (SystemProxyPlatform), whose calls block: the operations here run
// them on the blocking pool.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-core/runtime/logging.hpp"
#include "client-runtime/engine/platform.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kSystemProxyRecord[] = "system-proxy.json";

std::filesystem::path system_proxy_path(const std::filesystem::path& data_dir);
std::filesystem::path system_proxy_path(const Engine& engine);

// At open (on the blocking pool): restores a leftover system proxy. A
// restore logs "[客户端] 已恢复上次运行遗留的系统代理"; a failure logs
// "[客户端] 代理恢复失败：" and the error and never stops the open.
void restore_leftover_system_proxy(SystemProxyPlatform& platform,
                                   const std::filesystem::path& data_dir,
                                   const core::ClientLog& log);

// Puts the recorded desktop settings back and removes the record; whether
// something was written back.
boost::asio::awaitable<core::Result<bool>> restore_system_proxy_record(Engine& engine);

// Enable: a leftover record is restored first, then the desktop proxy is
// pointed at the settings' mixed port. Disable: the record is restored.
boost::asio::awaitable<core::Result<void>> apply_system_proxy(Engine& engine, bool enable);

// Whether the desktop still shows the program's proxy.
boost::asio::awaitable<core::Result<bool>> system_proxy_in_effect(Engine& engine);

// Whether this desktop's proxy can be set at all.
boost::asio::awaitable<core::Result<void>> system_proxy_supported(Engine& engine);

}  // namespace vantrell::runtime
