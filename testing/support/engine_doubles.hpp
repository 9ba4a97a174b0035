#pragma once

// Test doubles of the platform services the engine asks for: a system proxy
// that keeps its "desktop" in memory, a TUN platform with switchable answers,
// and network-mode operations that record what they were asked.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "client-core/config/protection.hpp"
#include "client-runtime/engine/platform.hpp"

namespace vantrell::runtime::test {

// The desktop shows the program's proxy while `desktop_shows_ours`; the
// record file's content decides the answers: "broken" is a corrupt record.
class FakeSystemProxy final : public SystemProxyPlatform {
 public:
  bool desktop_shows_ours = true;
  bool fail_restore = false;
  // The desktop's refusal of the system proxy mode (COSMIC), when set.
  std::optional<std::string> refusal;
  int restores = 0;
  std::vector<std::uint16_t> enabled_ports;

  core::Result<bool> restore(const std::filesystem::path& record) override {
    ++restores;
    if (fail_restore) return core::fail("桌面代理设置无法写入");
    std::ifstream in(record);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text == "broken") return core::fail("代理恢复记录损坏");
    if (!desktop_shows_ours) return false;
    std::filesystem::remove(record);
    desktop_shows_ours = false;
    return true;
  }
  core::Result<bool> active(const std::filesystem::path& record) override {
    return desktop_shows_ours && std::filesystem::exists(record);
  }
  core::Result<void> enable(const std::filesystem::path& record, std::uint16_t port) override {
    std::ofstream(record) << "{}";
    desktop_shows_ours = true;
    enabled_ports.push_back(port);
    return {};
  }
  core::Result<void> supported() override {
    if (refusal) return core::fail(*refusal);
    return {};
  }
};

class FakeTun final : public TunPlatform {
 public:
  bool device = true;
  bool capable = true;
  std::optional<std::string> refuse_authorization;
  // An authorisation that works gives the next core the capabilities.
  bool grant_on_authorization = false;
  int authorizations = 0;

  core::Result<void> check_tun_device() override {
    if (!device)
      return core::fail("系统没有 /dev/net/tun，请检查 TUN 驱动；容器或 WSL 需要提供 TUN 设备");
    return {};
  }
  core::Result<bool> core_tun_capabilities(pid_t) override { return capable; }
  core::Result<void> request_tun_authorization(const std::filesystem::path&, bool) override {
    ++authorizations;
    if (refuse_authorization) return core::fail(*refuse_authorization);
    if (grant_on_authorization) capable = true;
    return {};
  }
};

// Records the calls; `fail_step` names an operation that fails.
class FakeNetworkModes final : public NetworkModes {
 public:
  std::vector<std::string> calls;
  std::string fail_step;

  core::Result<HostRouteSnapshot> host_route_snapshot() override {
    return HostRouteSnapshot{"Iface\tDestination\n", std::nullopt};
  }
  boost::asio::awaitable<core::Result<void>> set_proxy_mode(Engine&,
                                                            core::ProxyMode mode) override {
    static constexpr const char* kNames[] = {"off", "system", "tun"};
    co_return note(std::string("proxy:") + kNames[static_cast<int>(mode)]);
  }
  boost::asio::awaitable<core::Result<void>> apply_mode_value(Engine&, std::string mode) override {
    co_return note("mode:" + mode);
  }
  boost::asio::awaitable<core::Result<void>> switch_tun(Engine&, bool enabled) override {
    co_return note(enabled ? "tun:on" : "tun:off");
  }
  boost::asio::awaitable<core::Result<void>> inspect_tun_network(Engine&) override {
    co_return note("inspect");
  }
  boost::asio::awaitable<core::Result<void>> probe_host_dns(Engine&, core::JsonValue,
                                                            bool) override {
    co_return note("probe");
  }
  void ensure_protection_guard(Engine&) override { calls.push_back("guard"); }
  boost::asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(
      Engine&) override {
    calls.push_back("capture");
    co_return std::optional<NetworkState>(NetworkState{"rule", false, false, {}});
  }
  boost::asio::awaitable<core::Result<void>> restore_network_state(Engine&, NetworkState) override {
    co_return note("restore");
  }

 private:
  core::Result<void> note(std::string call) {
    calls.push_back(call);
    if (call == fail_step) return core::fail("测试中的失败：" + call);
    return {};
  }
};

}  // namespace vantrell::runtime::test
