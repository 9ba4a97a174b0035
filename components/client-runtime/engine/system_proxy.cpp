#include "client-runtime/engine/system_proxy.hpp"

#include <fmt/format.h>

#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

std::filesystem::path system_proxy_path(const std::filesystem::path& data_dir) {
  return data_dir / kSystemProxyRecord;
}

std::filesystem::path system_proxy_path(const Engine& engine) {
  return system_proxy_path(engine.data_dir);
}

void restore_leftover_system_proxy(SystemProxyPlatform& platform,
                                   const std::filesystem::path& data_dir,
                                   const core::ClientLog& log) {
  core::Result<bool> restored = platform.restore(system_proxy_path(data_dir));
  if (!restored) {
    core::append_log(log, fmt::format("{}代理恢复失败：{}", core::kClientLogPrefix,
                                      restored.error().chain_text()));
  } else if (*restored) {
    core::append_log(log, fmt::format("{}已恢复上次运行遗留的系统代理", core::kClientLogPrefix));
  }
}

core::Result<void> apply_system_proxy(Engine& engine, bool enable) {
  const std::filesystem::path record = system_proxy_path(engine);
  core::Result<bool> restored = engine.system_proxy->restore(record);
  if (!restored) return std::unexpected(std::move(restored.error()));
  if (!enable) return {};
  return engine.system_proxy->enable(record, engine.settings.mixed_port);
}

core::Result<bool> system_proxy_state(const Engine& engine) {
  return engine.system_proxy->active(system_proxy_path(engine));
}

}  // namespace vantrell::runtime
