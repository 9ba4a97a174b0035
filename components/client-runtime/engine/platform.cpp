#include "client-runtime/engine/platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "client-core/controller/operations.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/system_proxy.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

class UnsupportedSystemProxy final : public SystemProxyPlatform {
 public:
  core::Result<bool> restore(const std::filesystem::path&) override { return false; }
  core::Result<bool> active(const std::filesystem::path&) override { return false; }
  core::Result<void> enable(const std::filesystem::path&, std::uint16_t) override {
    return core::fail("当前版本尚不支持设置系统代理");
  }
};

class SystemTunPlatform final : public TunPlatform {
 public:
  core::Result<void> check_tun_device() override {
    struct stat info {};
    if (::stat("/dev/net/tun", &info) != 0) {
      if (errno == ENOENT)
        return core::fail("系统没有 /dev/net/tun，请检查 TUN 驱动；容器或 WSL 需要提供 TUN 设备");
      return std::unexpected(
          core::Error::from_errno(errno).context("无法访问 /dev/net/tun，请检查设备访问权限"));
    }
    if (!S_ISCHR(info.st_mode)) return core::fail("TUN 设备不是字符设备");
    const core::FileDescriptor device(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
    if (!device.valid())
      return std::unexpected(
          core::Error::from_errno(errno).context("无法访问 /dev/net/tun，请检查设备访问权限"));
    return {};
  }

  core::Result<bool> core_tun_capabilities(pid_t pid) override {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (in && std::getline(in, line)) {
      if (!line.starts_with("CapEff:")) continue;
      std::uint64_t caps = 0;
      std::istringstream value(line.substr(7));
      if (!(value >> std::hex >> caps)) break;
      constexpr std::uint64_t kNetAdmin = 1ull << 12;
      constexpr std::uint64_t kNetRaw = 1ull << 13;
      return (caps & kNetAdmin) != 0 && (caps & kNetRaw) != 0;
    }
    return core::fail("无法读取 mihomo 进程权限");
  }

  core::Result<void> request_tun_authorization(const std::filesystem::path&, bool) override {
    return core::fail("当前版本尚不支持 TUN 授权");
  }
};

class BasicNetworkModes final : public NetworkModes {
 public:
  core::Result<HostRouteSnapshot> host_route_snapshot() override {
    HostRouteSnapshot snapshot;
    auto ipv4 = core::read_file_limited("/proc/net/route", kRouteTableLimit);
    if (!ipv4) return std::unexpected(std::move(ipv4.error()).context("读取 IPv4 路由失败"));
    snapshot.ipv4_table = std::move(*ipv4);
    if (auto ipv6 = core::read_file_limited("/proc/net/ipv6_route", kRouteTableLimit))
      snapshot.ipv6_table = std::move(*ipv6);
    return snapshot;
  }

  asio::awaitable<core::Result<void>> set_proxy_mode(Engine& engine,
                                                     core::ProxyMode mode) override {
    switch (mode) {
      case core::ProxyMode::off:
        co_return apply_system_proxy(engine, false);
      case core::ProxyMode::system:
        co_return apply_system_proxy(engine, true);
      case core::ProxyMode::tun:
        co_return co_await switch_tun(engine, true);
    }
    co_return core::fail("代理模式无效");
  }

  asio::awaitable<core::Result<void>> apply_mode_value(Engine& engine, std::string mode) override {
    if (mode != "rule" && mode != "global" && mode != "direct") co_return core::fail("模式无效");
    core::JsonValue::Object body;
    body.emplace("mode", core::JsonValue(mode));
    co_return co_await core::controller::patch_configs(engine.controller,
                                                       core::JsonValue(std::move(body)));
  }

  asio::awaitable<core::Result<void>> switch_tun(Engine& engine, bool enabled) override {
    if (!core_running(engine)) co_return core::fail("请先启动内核");
    core::JsonValue::Object tun;
    tun.emplace("enable", core::JsonValue(enabled));
    core::JsonValue::Object body;
    body.emplace("tun", core::JsonValue(std::move(tun)));
    core::Result<void> patched = co_await core::controller::patch_configs(
        engine.controller, core::JsonValue(std::move(body)));
    if (!patched)
      co_return std::unexpected(
          std::move(patched.error())
              .context("TUN 切换失败；请确认内核拥有创建虚拟网卡及修改路由的权限"));
    co_return patched;
  }

  asio::awaitable<core::Result<void>> inspect_tun_network(Engine&) override {
    co_return core::Result<void>{};
  }

  void ensure_protection_guard(Engine&) override {}

  asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(
      Engine& engine) override {
    if (!core_running(engine)) co_return std::optional<NetworkState>();
    core::Result<core::JsonValue> configs =
        co_await core::controller::controller_get<core::JsonValue>(engine.controller, "configs");
    if (!configs) co_return std::unexpected(std::move(configs.error()));
    NetworkState state;
    if (const core::JsonValue* mode = configs->find("mode"); mode && mode->is_string())
      state.mode = mode->as_string();
    else
      state.mode = engine.settings.run_mode;
    if (const core::JsonValue* tun = configs->find("tun")) {
      const core::JsonValue* enable = tun->find("enable");
      state.tun = enable && enable->is_bool() && enable->as_bool();
    }
    core::Result<bool> proxy = system_proxy_state(engine);
    if (!proxy) co_return std::unexpected(std::move(proxy.error()));
    state.system_proxy = *proxy;
    co_return state;
  }

  asio::awaitable<core::Result<void>> restore_network_state(Engine& engine,
                                                            NetworkState state) override {
    core::Result<void> started = co_await start_core_with_record(engine);
    if (!started) co_return started;
    core::Result<void> mode = co_await apply_mode_value(engine, state.mode);
    if (!mode) co_return mode;
    if (state.tun) co_return co_await switch_tun(engine, true);
    if (state.system_proxy) co_return apply_system_proxy(engine, true);
    co_return core::Result<void>{};
  }

 private:
  static constexpr std::uint64_t kRouteTableLimit = 4 * 1024 * 1024;
};

}  // namespace

asio::awaitable<core::Result<void>> NetworkModes::probe_host_dns(Engine&, core::JsonValue, bool) {
  co_return core::Result<void>{};
}

std::shared_ptr<SystemProxyPlatform> unsupported_system_proxy() {
  return std::make_shared<UnsupportedSystemProxy>();
}

std::shared_ptr<TunPlatform> system_tun_platform() {
  return std::make_shared<SystemTunPlatform>();
}

std::shared_ptr<NetworkModes> basic_network_modes() {
  return std::make_shared<BasicNetworkModes>();
}

}  // namespace vantrell::runtime
