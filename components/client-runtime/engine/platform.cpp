#include "client-runtime/engine/platform.hpp"

#include <utility>

#include "client-runtime/platform/system_proxy.hpp"
#include "client-runtime/tun/authorization_request.hpp"
#include "client-runtime/tun/capability_checks.hpp"

namespace vantrell::runtime {

namespace {

class SystemTunPlatform final : public TunPlatform {
 public:
  explicit SystemTunPlatform(TunHost host) : host_(std::move(host)) {}

  core::Result<void> check_tun_device() override { return runtime::check_tun_device(); }

  core::Result<bool> core_tun_capabilities(pid_t pid) override {
    return runtime::core_tun_capabilities(pid, host_);
  }

  core::Result<void> request_tun_authorization(const std::filesystem::path& core_path,
                                               bool terminal) override {
    return runtime::request_tun_authorization(core_path, terminal, host_);
  }

  TunHost host() const override { return host_; }

 private:
  TunHost host_;
};

}  // namespace

boost::asio::awaitable<core::Result<void>> NetworkModes::protection_switch(
    Engine&, std::optional<ProtectionTarget>) {
  co_return core::fail("当前版本尚不支持切换 Claude 保护");
}

core::Result<void> SystemProxyPlatform::supported() {
  return system_proxy_supported(system_proxy_desktop()->environment("XDG_CURRENT_DESKTOP"));
}

std::shared_ptr<TunPlatform> system_tun_platform(TunHost host) {
  return std::make_shared<SystemTunPlatform>(std::move(host));
}

}  // namespace vantrell::runtime
