#include "client-runtime/engine/system_proxy.hpp"

#include <fmt/format.h>

#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

// One call of the platform, with its own copies of what it needs.
struct RestoreJob {
  std::shared_ptr<SystemProxyPlatform> platform;
  std::filesystem::path record;
  core::Result<bool> operator()() const { return platform->restore(record); }
};

struct ActiveJob {
  std::shared_ptr<SystemProxyPlatform> platform;
  std::filesystem::path record;
  core::Result<bool> operator()() const { return platform->active(record); }
};

struct EnableJob {
  std::shared_ptr<SystemProxyPlatform> platform;
  std::filesystem::path record;
  std::uint16_t port = 0;
  core::Result<void> operator()() const {
    core::Result<bool> restored = platform->restore(record);
    if (!restored) return std::unexpected(std::move(restored.error()));
    return platform->enable(record, port);
  }
};

struct SupportedJob {
  std::shared_ptr<SystemProxyPlatform> platform;
  core::Result<void> operator()() const { return platform->supported(); }
};

}  // namespace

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

// Jobs are named before they are awaited: g++ 12 destroys a temporary
// argument of a co_await expression twice.
asio::awaitable<core::Result<bool>> restore_system_proxy_record(Engine& engine) {
  RestoreJob job{engine.system_proxy, system_proxy_path(engine)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<void>> apply_system_proxy(Engine& engine, bool enable) {
  if (!enable) {
    core::Result<bool> restored = co_await restore_system_proxy_record(engine);
    if (!restored) co_return std::unexpected(std::move(restored.error()));
    co_return core::Result<void>{};
  }
  EnableJob job{engine.system_proxy, system_proxy_path(engine), engine.settings.mixed_port};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<bool>> system_proxy_in_effect(Engine& engine) {
  ActiveJob job{engine.system_proxy, system_proxy_path(engine)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<void>> system_proxy_supported(Engine& engine) {
  SupportedJob job{engine.system_proxy};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

}  // namespace vantrell::runtime
