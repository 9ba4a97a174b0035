#pragma once

// The network recovery monitor: a task beside the control server that looks
// at the host's default routes every 5 s (the first look at once) and, when
// a change holds for a second look, refreshes the running core's outbounds
// and DNS under the engine lock (refresh_outbounds), pausing 60, 120, 240,
// then 300 s after failed attempts. While Claude protection is on it never
// reloads the core: it only checks that TUN still covers the host's routes
// and logs a warning when it does not.
//
// Only a local engine with a running core is watched. The monitor keeps a
// weak engine reference; it ends when the server's shutdown signal changes
// or goes, when the signal is up at a tick, or when the engine is gone. A
// failure never ends it: it is logged and the next tick tries again.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/network_watch.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "client-runtime/engine/task.hpp"

namespace vantrell::runtime {

inline constexpr char kRouteReadFailed[] = "读取默认路由失败，网络恢复监控将在下次重试";
inline constexpr char kRecoveryRefreshing[] = "网络已恢复或默认路由已变化，正在刷新内核出站与 DNS";
inline constexpr char kRecoveryRefreshed[] =
    "网络刷新完成，已刷新出站与 DNS 并清理旧连接；目标服务是否可用仍需检查";
inline constexpr char kRecoveryRefreshFailed[] = "网络恢复未完成，将退避重试；保留原订阅与设置：";
inline constexpr char kRecoveryProtected[] =
    "Claude 保护期间网络发生变化，已暂停自动刷新内核出站与 DNS";
inline constexpr char kRecoveryTunIncomplete[] = "网络变化后 Claude 保护的 TUN 覆盖不完整：";

struct NetworkMonitorOptions {
  std::chrono::steady_clock::duration period = std::chrono::seconds(5);
  // Reads the host's default routes; blocking, run on the engine's pool.
  std::function<core::Result<DefaultRouteSnapshot>()> read_routes;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// What the task keeps between ticks.
struct NetworkMonitorState {
  bool read_failure_logged = false;
};

// One tick (steps 1 to 11): false when the task is to end.
boost::asio::awaitable<bool> network_monitor_tick(const std::weak_ptr<EngineCell>& engine,
                                                  const core::WatchedFlagReceiver& shutdown,
                                                  NetworkMonitorState& state,
                                                  const NetworkMonitorOptions& options);

boost::asio::awaitable<void> network_recovery_monitor(std::weak_ptr<EngineCell> engine,
                                                      core::WatchedFlagReceiver shutdown,
                                                      NetworkMonitorOptions options);

// Starts the monitor on the engine's executor; `read_routes` defaults to
// read_default_route.
TaskHandle spawn_network_recovery_monitor(const SharedEngine& engine,
                                          core::WatchedFlagReceiver shutdown,
                                          NetworkMonitorOptions options = {});

}  // namespace vantrell::runtime
