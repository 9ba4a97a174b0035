#include "client-runtime/engine/network_refresh.hpp"

#include <map>

#include "client-core/controller/operations.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/routing_mode.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::controller::ControllerClient;

namespace {

// Group name -> the node its selector has chosen, in name order.
using Selections = std::map<std::string, std::string, std::less<>>;

struct LiveState {
  std::string mode;
  bool tun = false;
};

core::Result<LiveState> live_state_of(const core::JsonValue& configs) {
  LiveState state;
  const core::JsonValue* mode = configs.find("mode");
  if (mode && mode->is_string()) state.mode = mode->as_string();
  if (state.mode != "rule" && state.mode != "global" && state.mode != "direct")
    return core::fail("网络恢复时读取到无效运行模式");
  const core::JsonValue* tun = configs.find("tun");
  const core::JsonValue* enable = tun ? tun->find("enable") : nullptr;
  if (!enable || !enable->is_bool()) return core::fail("网络恢复时未取得实际 TUN 状态");
  state.tun = enable->as_bool();
  return state;
}

Selections selections_of(const core::controller::ProxyMap& proxies) {
  Selections out;
  for (const auto& [name, proxy] : proxies)
    if (proxy.type == "Selector" && !proxy.now.empty()) out.emplace(name.str(), proxy.now.str());
  return out;
}

// The runtime configuration with the live state written into it; on the
// blocking pool (the text may be large).
struct PatchJob {
  std::string text;
  LiveState live;
  Selections selections;

  core::Result<std::string> operator()() const {
    auto parsed = core::parse_yaml(text);
    if (!parsed) return std::unexpected(parsed.error().to_error());
    core::YamlMapping* document = parsed->if_mapping();
    if (!document) return core::fail("运行配置必须是 YAML 对象");
    document->set("mode", core::YamlValue(live.mode));
    core::YamlValue* tun = document->find("tun");
    if (!tun || tun->is_null()) tun = &document->set("tun", core::YamlValue(core::YamlMapping()));
    core::YamlMapping* tun_fields = tun->if_mapping();
    if (!tun_fields) return core::fail("运行配置 TUN 格式无效");
    tun_fields->set("enable", core::YamlValue(live.tun));
    if (core::YamlValue* groups = document->find("proxy-groups")) {
      if (core::YamlSequence* list = groups->if_sequence()) {
        for (core::YamlValue& group : *list)
          select_default(group);
      }
    }
    return core::emit_yaml(*document);
  }

  void select_default(core::YamlValue& group) const {
    core::YamlMapping* fields = group.if_mapping();
    if (!fields) return;
    const core::YamlValue* type = fields->find("type");
    const core::YamlValue* name = fields->find("name");
    if (!type || !name || !type->is_string() || type->as_string() != "select" || !name->is_string())
      return;
    auto chosen = selections.find(name->as_string());
    if (chosen != selections.end())
      fields->set("default-selected", core::YamlValue(chosen->second));
  }
};

struct ReadRuntimeConfigJob {
  std::filesystem::path path;
  core::Result<std::string> operator()() const { return core::read_file_up_to_64mib(path); }
};

}  // namespace

asio::awaitable<core::Result<void>> reload_with_live_state(ControllerClient client,
                                                           std::string runtime_text) {
  using namespace core::controller;
  core::Result<core::JsonValue> configs =
      co_await controller_get<core::JsonValue>(client, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  core::Result<LiveState> live = live_state_of(*configs);
  if (!live) co_return std::unexpected(std::move(live.error()));
  core::Result<ProxiesDocument> proxies =
      co_await controller_get<ProxiesDocument>(client, "proxies");
  if (!proxies) co_return std::unexpected(std::move(proxies.error()));
  Selections selections = selections_of(proxies->proxies);

  PatchJob patch{std::move(runtime_text), *live, selections};
  core::Result<std::string> patched = co_await core::run_blocking(client.blocking_pool(), patch);
  if (!patched) co_return std::unexpected(std::move(patched.error()));
  core::Result<void> reloaded = co_await reload_config_with(client, std::move(*patched), false);
  if (!reloaded) co_return reloaded;
  for (const auto& [group, node] : selections) {
    core::Result<void> selected = co_await select_proxy(client, group, node);
    if (!selected) co_return selected;
  }
  core::Result<void> flushed = co_await flush_dns_cache(client);
  if (!flushed) co_return flushed;
  co_return co_await close_all_connections(client);
}

asio::awaitable<core::Result<void>> refresh_outbounds(Engine& engine) {
  ReadRuntimeConfigJob read{core::runtime_dir(engine.data_dir) / "config.yaml"};
  core::Result<std::string> text = co_await core::run_blocking(engine.pool, read);
  if (!text) co_return std::unexpected(std::move(text.error()));
  core::Result<void> reloaded =
      co_await reload_with_live_state(engine.controller, std::move(*text));
  if (!reloaded) co_return reloaded;
  core::Result<std::string> version = co_await read_core_version(engine);
  if (!version) co_return std::unexpected(std::move(version.error()));
  core::Result<core::JsonValue> configs =
      co_await core::controller::controller_get<core::JsonValue>(engine.controller, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  if (tun_enable_flag(*configs)) {
    core::Result<void> routes = co_await engine.network->probe_host_dns(
        engine, std::move(*configs), protection_set(engine.settings));
    if (!routes) co_return routes;
  }
  engine.traffic_sample.reset();
  clear_header_route(engine);
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> refresh_core_network(Engine& engine) {
  if (!core_running(engine) || engine_is_remote(engine)) co_return core::fail("当前用户内核未运行");
  client_line(engine, "正在手动刷新内核出站与 DNS");
  core::Result<void> refreshed = co_await refresh_outbounds(engine);
  if (refreshed) {
    client_line(engine, "手动网络刷新完成；目标服务是否可用仍需检查");
    co_return refreshed;
  }
  engine_log(engine, "手动网络刷新未完成：" + refreshed.error().chain_text());
  co_return std::unexpected(
      std::move(refreshed.error()).context("网络刷新未完成，部分步骤可能已经生效，请检查状态"));
}

}  // namespace vantrell::runtime
