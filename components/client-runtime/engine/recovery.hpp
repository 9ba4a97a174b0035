#pragma once

// When every node seems unreachable, the background confirms it before it
// tells the user anything: every node is tested again through the running
// core against two independent test addresses, and only when none reaches
// either, and nothing changed meanwhile, does the answer carry a notice
// that the system proxy or TUN is still on. Nothing in the network settings
// is changed.

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

inline constexpr std::chrono::seconds kRecoveryLimit{120};

// Takes the engine lock itself and lets go of it while the nodes are
// tested. None when the check does not apply (no core, Claude protection
// on, proxy mode off), when some node is reachable, or when the situation
// changed meanwhile; else the notice, also written to the client log.
// Failures: "正在确认全部节点状态" (a recovery runs already),
// "全部节点复测超时，已保留网络设置", "内核已停止，更新已取消" (the core stopped or
// the engine's state changed), "请求已断开，更新已取消" (`request` raised), or
// the measurement's error. A remote engine asks its background instead
// ("recover-unreachable", then "meta" for the mirror; forward_unlocked) and
// answers what the background answers.
boost::asio::awaitable<core::Result<std::optional<std::string>>> recover_unreachable(
    const SharedEngine& shared, std::optional<core::WatchedFlagReceiver> request,
    std::chrono::milliseconds limit = kRecoveryLimit);

}  // namespace vantrell::runtime
