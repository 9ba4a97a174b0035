#include "client-runtime/engine/switches.hpp"

#include <algorithm>

#include "client-core/claude/active_route.hpp"
#include "client-core/claude/protection_record.hpp"
#include "client-core/controller/api_error.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-runtime/engine/active_route.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/proxy_mode.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/settings_transaction.hpp"
#include "client-runtime/engine/system_proxy.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::JsonValue;
using core::ProxyMode;

namespace {

constexpr std::size_t kWalkLimit = 16;
constexpr const char* kNotConcrete =
    "请先选择具体代理节点；Claude 保护不能使用直连或未确定节点的代理组";

bool is_group_type(std::string_view type) {
  static constexpr std::string_view kGroupTypes[] = {
      "Pass", "Direct", "Reject", "URLTest", "Selector", "Fallback", "Compatible", "LoadBalance"};
  return type.empty() ||
         std::find(std::begin(kGroupTypes), std::end(kGroupTypes), type) != std::end(kGroupTypes);
}

bool is_automatic_type(std::string_view type) {
  return type == "LoadBalance" || type == "Fallback" || type == "URLTest";
}

bool not_listed(const core::Error& error) {
  const auto* status = error.payload<core::controller::ControllerStatusError>();
  return status && status->status == 404;
}

struct LockJob {
  std::filesystem::path data_dir;
  core::Result<core::FileLock> operator()() const {
    return core::acquire_protection_transition_lock(data_dir);
  }
};

}  // namespace

asio::awaitable<core::Result<void>> check_proxy_mode_supported(Engine& engine, ProxyMode mode) {
  if (mode != ProxyMode::system) co_return core::Result<void>{};
  co_return co_await system_proxy_supported(engine);
}

asio::awaitable<core::Result<void>> change_proxy_mode(Engine& engine, ProxyMode mode) {
  if (auto supported = co_await check_proxy_mode_supported(engine, mode); !supported)
    co_return supported;
  if (protection_set(engine.settings))
    co_return core::fail("Claude 保护正在接管 TUN，请先在 A÷检测中关闭保护");
  if (mode == ProxyMode::tun) {
    core::Result<void> prepared = co_await restart_core(engine, true);
    if (!prepared) co_return prepared;
  }
  core::Result<ProxyMode> previous = co_await effective_proxy_mode(engine);
  if (!previous) co_return std::unexpected(std::move(previous.error()));

  core::Settings next = engine.settings;
  next.proxy_mode = mode;
  asio::awaitable<core::Result<void>> change = set_proxy_mode(engine, mode);
  asio::awaitable<core::Result<void>> undo = set_proxy_mode(engine, *previous);
  co_return co_await save_with_core_change(engine, std::move(next), std::move(change),
                                           std::move(undo), "代理模式保存失败");
}

asio::awaitable<core::Result<void>> change_routing_mode(Engine& engine, std::string mode) {
  co_return co_await set_routing_mode(engine, std::move(mode));
}

asio::awaitable<core::Result<ProtectionTarget>> resolve_protection_target(Engine& engine) {
  core::Result<JsonValue> configs =
      co_await core::controller::controller_get<JsonValue>(engine.controller, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  const JsonValue* mode = configs->find("mode");
  if (!mode || !mode->is_string()) co_return core::fail("请先启动内核并选择代理节点");
  ProtectionTarget target;
  target.mode = mode->as_string() == "direct" ? "rule" : mode->as_string();
  core::Result<std::string> header = co_await load_header_route(engine);
  if (!header) co_return std::unexpected(std::move(header.error()));

  const bool global = target.mode == "global";
  std::string current = core::canonical_policy_name(target.mode, *header);
  std::vector<std::string> visited;
  for (;;) {
    if (global && current == "DIRECT")
      co_return core::fail("当前全局出口为 DIRECT，请先选择代理节点再开启 Claude 保护");
    if (core::is_builtin_policy(current) || visited.size() >= kWalkLimit ||
        std::find(visited.begin(), visited.end(), current) != visited.end())
      co_return core::fail(kNotConcrete);
    visited.push_back(current);
    core::Result<core::controller::Proxy> proxy =
        co_await core::controller::get_proxy(engine.controller, current);
    if (proxy) {
      if (!proxy->now.empty()) {
        if (is_automatic_type(proxy->type))
          target.automatic_groups.emplace_back(current, proxy->now.str());
        current = proxy->now.str();
        continue;
      }
      if (!proxy->all.empty() || is_group_type(proxy->type))
        co_return core::fail("请选择具体代理节点");
      target.node = current;
      break;
    }
    if (!not_listed(proxy.error())) co_return std::unexpected(std::move(proxy.error()));
    auto provided = co_await core::controller::get_providers(engine.controller, current);
    if (!provided) co_return std::unexpected(std::move(provided.error()));
    if (!*provided) co_return core::fail("无法确定当前代理节点，请先选择节点");
    if (is_group_type((*provided)->node.type)) co_return core::fail("请选择具体代理节点");
    target.node = current;
    target.provider = (*provided)->provider;
    break;
  }
  co_return target;
}

asio::awaitable<core::Result<void>> switch_protection(Engine& engine, bool enabled) {
  if (protection_set(engine.settings) == enabled) co_return core::Result<void>{};
  LockJob job{engine.data_dir};
  core::Result<core::FileLock> lock = co_await core::run_blocking(engine.pool, std::move(job));
  if (!lock) co_return std::unexpected(std::move(lock.error()));
  if (!enabled) {
    std::optional<ProtectionTarget> none;
    co_return co_await engine.network->protection_switch(engine, std::move(none));
  }

  core::Result<ProtectionTarget> target = co_await resolve_protection_target(engine);
  if (!target) co_return std::unexpected(std::move(target.error()));
  if (!engine.settings.active_profile) co_return core::fail("请先选择订阅");
  target->profile_id = *engine.settings.active_profile;
  std::optional<ProtectionTarget> requested = std::move(*target);
  co_return co_await engine.network->protection_switch(engine, std::move(requested));
}

}  // namespace vantrell::runtime
