#pragma once

// Importing or updating a subscription from its source: an address beginning
// with "https://" or "http://" is downloaded, anything else is read as a
// local file of at most 10 MiB. One download runs at a time (the
// subscription slot). The download runs without the engine lock and gives up
// when the core stops (the slot's stop signal) or the requesting connection
// goes away; an update is committed only when the profile and its saved file
// are as they were when the download began. The commit is import_profile
// (profile_ops.hpp), which rolls everything back on failure.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-core/subscription/subscription_download.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

struct Engine;
class OperationGuard;

inline constexpr char kSubscriptionBusy[] = "订阅正在更新，请稍候";

struct FetchRequest {
  std::string name;
  std::string source;
  // Absent: a new profile; present: the profile to update.
  std::optional<std::string> id;
  // Refuse the update when the stored name or source differ from these.
  bool expect_current = false;
};

// The subscription downloaded for `url` over the routes for `packed` (see
// pack_core_ports), raced against the guard's stop signal
// ("内核已停止，更新已取消") and the request's cancel signal
// ("请求已断开，更新已取消"); either already raised refuses at once.
boost::asio::awaitable<core::Result<core::SubscriptionDownload>> cancellable_download(
    const OperationGuard& guard, std::optional<core::WatchedFlagReceiver> request, std::string url,
    std::uint64_t packed, core::SubscriptionDownloadSetup setup);

// A profile's entry and saved file noted before a download, and whether the
// engine's list and the file still match the note; on the blocking pool.
boost::asio::awaitable<core::Result<core::SubscriptionSnapshot>> take_snapshot(Engine& engine,
                                                                               core::Profile entry);
boost::asio::awaitable<core::Result<bool>> snapshot_matches(Engine& engine,
                                                            core::SubscriptionSnapshot snapshot);

// The packed core state of a download: the core's mixed port and direct
// download port (0 while Claude protection is on) when a core runs.
std::uint64_t download_ports(const Engine& engine);

// Takes the engine lock itself. Failures: "订阅不存在", "订阅已修改，请刷新后重试",
// the protection lock, "请输入订阅 URL 或本地 YAML 路径", "订阅 URL 无效",
// "订阅正在更新，请稍候", "订阅下载失败" or "订阅更新失败，已保留原配置与运行状态"
// over the download's failure, "内核已停止，更新已取消", "请求已断开，更新已取消",
// "订阅在下载期间已改变，已保留现有配置", the file reader's and
// import_profile's errors.
boost::asio::awaitable<core::Result<void>> fetch_subscription_source(
    const SharedEngine& shared, FetchRequest request,
    std::optional<core::WatchedFlagReceiver> cancel);

}  // namespace vantrell::runtime
