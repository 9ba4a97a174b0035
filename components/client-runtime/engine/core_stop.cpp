#include "client-runtime/engine/core_stop.hpp"

#include <csignal>

#include "client-core/controller/client.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/system_proxy.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

struct AuthorizationJob {
  std::shared_ptr<TunPlatform> tun;
  std::filesystem::path core_path;
  core::Result<void> operator()() const { return tun->request_tun_authorization(core_path, false); }
};

// Stops the core and starts it again in `state`, which must leave a core
// with the TUN capabilities.
asio::awaitable<core::Result<void>> restart_attempt(Engine& engine, const NetworkState& state) {
  core::Result<void> stopped = co_await stop_engine(engine);
  if (!stopped) co_return stopped;
  core::Result<void> restored = co_await engine.network->restore_network_state(engine, state);
  if (!restored) co_return restored;
  if (!core_running(engine)) co_return core::fail("内核重启失败");
  core::Result<bool> capable = engine.tun->core_tun_capabilities(engine.core->pid());
  if (!capable) co_return std::unexpected(std::move(capable.error()));
  if (!*capable)
    co_return core::fail("内核没有获得 TUN 网络权限，请检查文件系统挂载选项与启动环境");
  co_return core::Result<void>{};
}

}  // namespace

asio::awaitable<core::Result<void>> stop_engine(Engine& engine) {
  if (engine_is_remote(engine)) co_return co_await forward_stop(engine);
  raise_operation_stop(engine.geodata_slot);
  raise_operation_stop(engine.update_slot);
  raise_operation_stop(engine.subscription_slot);
  raise_operation_stop(engine.recovery_slot);
  core::Result<bool> restored = co_await restore_system_proxy_record(engine);
  if (!restored)
    co_return std::unexpected(
        std::move(restored.error()).context("恢复系统代理失败，暂不停止内核以避免断网"));
  co_return co_await stop_core(engine);
}

asio::awaitable<core::Result<void>> stop_core(Engine& engine) {
  engine.live_guard_task.reset();
  if (core_running(engine)) {
    // A controller that does not answer does not keep the core alive.
    core::Result<core::JsonValue> configs =
        co_await core::controller::controller_get<core::JsonValue>(engine.controller, "configs");
    if (configs && tun_enable_flag(*configs)) {
      core::Result<void> off = co_await set_tun_mode(engine, false);
      if (!off)
        co_return std::unexpected(std::move(off.error()).context("停止内核前关闭 TUN 失败"));
    }
  }
  engine.log_interest_until.reset();
  sync_core_log_stream(engine, false);

  // From here on the engine holds no core, also when a step below fails (a
  // dropped handle kills its process).
  std::optional<ChildProcess> child = std::move(engine.core);
  engine.core.reset();
  if (child && child->valid()) {
    core::Result<std::optional<WaitStatus>> ended = child->try_wait();
    if (!ended) co_return std::unexpected(std::move(ended.error()));
    if (!*ended) {
      core::Result<WaitStatus> waited = co_await child->kill_and_reap();
      if (!waited) co_return std::unexpected(std::move(waited.error()));
    }
  }
  engine.output_readers.clear();
  engine.core_version.clear();
  client_line(engine, "内核已停止");
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> set_tun_mode(Engine& engine, bool on) {
  if (engine_is_remote(engine))
    co_return co_await ask_proxy_mode(engine, on ? core::ProxyMode::tun : core::ProxyMode::off);
  if (on) co_return co_await engine.network->set_proxy_mode(engine, core::ProxyMode::tun);
  core::Result<std::string> version = co_await read_core_version(engine);
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return co_await engine.network->switch_tun(engine, false);
}

asio::awaitable<core::Result<void>> restart_core(Engine& engine, bool interactive) {
  if (auto device = engine.tun->check_tun_device(); !device) co_return device;
  if (!core_running(engine)) co_return core::fail("请先启动内核");
  core::Result<bool> capable = engine.tun->core_tun_capabilities(engine.core->pid());
  if (!capable) co_return std::unexpected(std::move(capable.error()));
  if (*capable) co_return core::Result<void>{};
  if (!interactive) co_return core::fail("TUN 需要网络权限，请打开客户端并点击 TUN 模式完成授权");

  core::Result<std::optional<NetworkState>> captured =
      co_await engine.network->capture_network_state(engine);
  if (!captured) co_return std::unexpected(std::move(captured.error()));
  if (!*captured) co_return core::fail("请先启动内核");
  const NetworkState state = **captured;

  core::Result<std::filesystem::path> core_path = packaged_core_path(engine.resources_dir);
  if (!core_path) co_return std::unexpected(std::move(core_path.error()));
  AuthorizationJob job{engine.tun, *core_path};
  core::Result<void> authorized = co_await core::run_blocking(engine.pool, job);
  if (!authorized) co_return authorized;

  core::Result<void> attempt = co_await restart_attempt(engine, state);
  if (attempt) {
    client_line(engine, "已授权并重启 mihomo，桌面界面保持普通用户运行");
    co_return attempt;
  }
  // Back to the state before, once.
  core::Result<void> fallback = co_await stop_engine(engine);
  if (fallback) fallback = co_await engine.network->restore_network_state(engine, state);
  if (fallback)
    co_return std::unexpected(
        std::move(attempt.error()).context("TUN 授权后重启失败，已恢复原代理模式"));
  co_return std::unexpected(
      std::move(attempt.error())
          .context("TUN 重启失败，恢复原模式也失败：" + fallback.error().chain_text()));
}

}  // namespace vantrell::runtime
