#pragma once

// Opening the engine at the start of the background. When another
// background already answers on the data directory's control endpoint, the
// engine is remote (remote.hpp). Otherwise a local engine takes
// instance.lock, repairs an interrupted configuration commit, loads the
// settings, makes sure the packaged core is there, repairs a system proxy an
// earlier run left behind, ends a core an earlier run left behind, checks the
// profile index against the active profile and, on a first start, creates
// the built-in direct profile from the installation's default.yaml.
//
// Blocking (file locks, sleeps): run it on the blocking pool.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/platform/system_proxy.hpp"

namespace vantrell::runtime {

struct EngineOptions {
  std::filesystem::path data_dir;
  // Resolved beside the running program when absent (resolve_resources_dir).
  std::optional<std::filesystem::path> resources_dir;
  core::BlockingPool* pool = nullptr;
  // The async runtime of the core's process and the tasks beside it.
  boost::asio::any_io_executor executor;
  std::shared_ptr<SystemProxyPlatform> system_proxy = desktop_system_proxy();
  std::shared_ptr<TunPlatform> tun = system_tun_platform();
  std::shared_ptr<NetworkModes> network = engine_network_modes();
  ReadinessPolicy readiness;
  // Every transaction's file operations; the local file system when null.
  core::TransactionFiles* transaction_files = nullptr;
  // The subscription downloads' clock, roots and system proxy lookup; the
  // desktop's proxy settings when `system_proxy` is empty.
  core::SubscriptionDownloadSetup subscription_download;
  // This process's own arguments when absent.
  std::optional<std::vector<std::string>> program_args;
  // The time limit of every exchange with a background that already serves
  // the data directory (the remote engine's control client).
  std::chrono::nanoseconds remote_timeout{std::chrono::seconds(300)};
  // How long a lock holder that has no control endpoint is waited for.
  std::chrono::milliseconds lock_wait{10'000};
  std::chrono::milliseconds lock_retry{100};
  // How long a leftover core may take to end after SIGTERM.
  std::chrono::milliseconds leftover_core_grace{2'000};
};

// The directory "resources" beside the running program. Errors:
// "无法定位应用目录"; "安装资源不完整：程序 " + program + " 未找到资源目录 " +
// directory + "；请从完整安装目录运行，或用 --resources PATH 指定资源目录".
core::Result<std::filesystem::path> resolve_resources_dir();

// Whether a refused instance.lock is held by another process.
bool instance_lock_held_elsewhere(const core::Error& error);

// What instance.lock's wait ends with: the lock, or a remote engine when the
// holder has meanwhile published a control endpoint that answers.
using LockOrRemote = std::variant<core::FileLock, std::unique_ptr<Engine>>;

// Takes instance.lock; while another process holds it without a background
// to forward to, probes the control endpoint again and tries again every
// `options.lock_retry` until `options.lock_wait` has passed, then fails with
// the first refusal ("已有客户端使用这个数据目录，请关闭另一个实例").
core::Result<LockOrRemote> acquire_instance_lock_waiting(
    const EngineOptions& options, const std::filesystem::path& resources_dir);

// The profile index and settings after the open's profile steps: "当前订阅已丢失"
// when the settings name a profile the index lacks; the built-in profile
// created (and made active) when the index is empty.
core::Result<std::vector<core::Profile>> open_profiles(const std::filesystem::path& data_dir,
                                                       const std::filesystem::path& resources_dir,
                                                       core::Settings& settings);

core::Result<std::unique_ptr<Engine>> open_engine(EngineOptions options);

}  // namespace vantrell::runtime
