#include "client-runtime/engine/platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "client-core/storage/file_descriptor.hpp"
#include "client-runtime/platform/system_proxy.hpp"

namespace vantrell::runtime {

namespace {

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

}  // namespace

boost::asio::awaitable<core::Result<void>> NetworkModes::protection_switch(
    Engine&, std::optional<ProtectionTarget>) {
  co_return core::fail("当前版本尚不支持切换 Claude 保护");
}

core::Result<void> SystemProxyPlatform::supported() {
  return system_proxy_supported(system_proxy_desktop()->environment("XDG_CURRENT_DESKTOP"));
}

std::shared_ptr<TunPlatform> system_tun_platform() {
  return std::make_shared<SystemTunPlatform>();
}

}  // namespace vantrell::runtime
