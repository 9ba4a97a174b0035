#include "client-runtime/engine/routing_mode.hpp"

#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/settings_transaction.hpp"
#include "client-runtime/platform/host_network_view.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::JsonValue;

namespace {

asio::awaitable<core::Result<JsonValue>> read_configs(Engine& engine) {
  co_return co_await core::controller::controller_get<JsonValue>(engine.controller, "configs");
}

JsonValue tun_patch(bool enable) {
  JsonValue::Object tun;
  tun.emplace("enable", JsonValue(enable));
  JsonValue::Object body;
  body.emplace("tun", JsonValue(std::move(tun)));
  return JsonValue(std::move(body));
}

}  // namespace

bool tun_enable_flag(const JsonValue& configs) {
  const JsonValue* tun = configs.find("tun");
  const JsonValue* enable = tun ? tun->find("enable") : nullptr;
  return enable && enable->is_bool() && enable->as_bool();
}

asio::awaitable<core::Result<void>> apply_mode_value(Engine& engine, std::string mode) {
  if (mode != "rule" && mode != "global" && mode != "direct") co_return core::fail("模式无效");
  core::Result<std::string> version = co_await read_core_version(engine);
  if (!version) co_return std::unexpected(std::move(version.error()));
  JsonValue::Object body;
  body.emplace("mode", JsonValue(mode));
  JsonValue patch(std::move(body));
  co_return co_await core::controller::patch_configs(engine.controller, std::move(patch));
}

asio::awaitable<core::Result<void>> set_routing_mode(Engine& engine, std::string mode) {
  if (protection_set(engine.settings))
    co_return core::fail("Claude 保护已锁定当前运行模式，请先关闭保护再切换模式");
  core::Result<JsonValue> configs = co_await read_configs(engine);
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  const JsonValue* current = configs->find("mode");
  const std::string previous = current && current->is_string() ? current->as_string() : "rule";

  core::Settings next = engine.settings;
  next.run_mode = mode;
  asio::awaitable<core::Result<void>> change = apply_mode_value(engine, mode);
  asio::awaitable<core::Result<void>> undo = apply_mode_value(engine, previous);
  co_return co_await save_with_core_change(engine, std::move(next), std::move(change),
                                           std::move(undo), "运行模式保存失败");
}

asio::awaitable<core::Result<void>> switch_tun(Engine& engine, bool enable) {
  if (enable) {
    if (auto device = engine.tun->check_tun_device(); !device) co_return device;
    std::optional<std::uint32_t> pid = core_pid(engine);
    if (!pid) co_return core::fail("请先启动内核");
    core::Result<bool> capable = engine.tun->core_tun_capabilities(static_cast<pid_t>(*pid));
    if (!capable) co_return std::unexpected(std::move(capable.error()));
    if (!*capable) co_return core::fail("mihomo 缺少 TUN 网络权限，请点击 TUN 模式完成授权");
  }
  JsonValue patch = tun_patch(enable);
  core::Result<void> patched =
      co_await core::controller::patch_configs(engine.controller, std::move(patch));
  if (!patched)
    co_return std::unexpected(
        std::move(patched.error())
            .context("TUN 切换失败；请确认内核拥有创建虚拟网卡及修改路由的权限"));
  core::Result<JsonValue> configs = co_await read_configs(engine);
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  const JsonValue* tun = configs->find("tun");
  const JsonValue* state = tun ? tun->find("enable") : nullptr;
  if (!state || !state->is_bool() || state->as_bool() != enable)
    co_return core::fail("TUN 状态未生效，请查看内核日志和权限");
  if (!enable) co_return core::Result<void>{};

  const JsonValue* ipv6 = configs->find("ipv6");
  if (ipv6 && ipv6->is_bool() && ipv6->as_bool() &&
      tun_inet6_address_state(*configs) == TunInet6AddressState::unconfigured)
    client_line(engine, "TUN 未配置 IPv6 地址（tun_ipv6_not_configured）；IPv6 接管尚未建立");
  co_return co_await engine.network->probe_host_dns(engine, std::move(*configs), false);
}

asio::awaitable<core::Result<bool>> read_tun_enabled(Engine& engine) {
  core::Result<JsonValue> configs = co_await read_configs(engine);
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  co_return tun_enable_flag(*configs);
}

asio::awaitable<core::Result<void>> set_tun_enabled(Engine& engine, bool enable) {
  co_return co_await switch_tun(engine, enable);
}

}  // namespace vantrell::runtime
