#include "client-runtime/tun/capability_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "client-runtime/trust/status_text.hpp"

namespace vantrell::runtime {

namespace {

constexpr mode_t kDnsHelperMode = 04755;

core::Result<std::string> read_status(const std::string& path) {
  return to_result(trust::read_small_file(path.c_str()));
}

core::Result<bool> dns_helper_ready(const TunHost& host) {
  auto helper = to_result(trust::open_dns_helper_file(host.tree));
  if (!helper) return std::unexpected(std::move(helper.error()));
  struct stat info {};
  if (::fstat(helper->get(), &info) != 0) return std::unexpected(core::Error::from_errno(errno));
  return (info.st_mode & 07777) == kDnsHelperMode;
}

}  // namespace

core::Result<std::uint64_t> read_status_number(std::string_view status, std::string_view key,
                                               int radix) {
  auto rest = trust::status_line_rest(status, key);
  if (!rest) return core::fail("无法读取进程网络权限");
  auto value = trust::parse_unsigned(trust::trim_space(*rest), radix);
  if (!value) return std::unexpected(to_error(value.error()).context("进程权限信息无效"));
  return *value;
}

core::Result<bool> root_with_tun_capabilities(std::string_view status) {
  auto uids = trust::status_line_rest(status, "Uid:");
  if (!uids) return core::fail("无法读取进程用户身份");
  std::string_view rest = trust::trim_space(*uids);
  // Skip the real uid; the second number is the effective one.
  std::size_t gap = rest.find_first_of(" \t");
  if (gap == std::string_view::npos) return core::fail("无法读取进程用户身份");
  rest = trust::trim_space(rest.substr(gap));
  std::string_view effective = rest.substr(0, rest.find_first_of(" \t"));
  if (effective.empty()) return core::fail("无法读取进程用户身份");
  auto euid = trust::parse_unsigned(effective, 10, 32);
  if (!euid) return std::unexpected(to_error(euid.error()).context("进程用户身份无效"));
  if (*euid != 0) return false;
  auto effective_set = read_status_number(status, "CapEff:", 16);
  if (!effective_set) return std::unexpected(std::move(effective_set.error()));
  return trust::holds_tun_capabilities(*effective_set);
}

core::Result<void> check_tun_device_at(const char* device, const char* status_path) {
  struct stat info {};
  if (::stat(device, &info) != 0)
    return std::unexpected(core::Error::from_errno(errno).context(
        "系统没有 /dev/net/tun，请检查 TUN 驱动；容器或 WSL 需要提供 TUN 设备"));
  if (!S_ISCHR(info.st_mode)) return core::fail("TUN 设备不是字符设备");
  trust::OwnedFd opened(::open(device, O_RDWR | O_CLOEXEC));
  if (!opened.valid())
    return std::unexpected(
        core::Error::from_errno(errno).context("无法访问 /dev/net/tun，请检查设备访问权限"));
  opened = trust::OwnedFd();

  auto status = read_status(status_path);
  if (!status) return std::unexpected(std::move(status.error()));
  auto no_new_privs = read_status_number(*status, "NoNewPrivs:", 10);
  if (!no_new_privs) return std::unexpected(std::move(no_new_privs.error()));
  if (*no_new_privs != 0) {
    // File capabilities cannot take effect under this flag: only a root
    // process that already holds them is fine.
    auto root = root_with_tun_capabilities(*status);
    if (!root) return std::unexpected(std::move(root.error()));
    if (!*root) return core::fail("启动环境禁止获取网络权限，请从系统应用菜单启动客户端");
  }
  auto bounding = read_status_number(*status, "CapBnd:", 16);
  if (!bounding) return std::unexpected(std::move(bounding.error()));
  if (!trust::holds_tun_capabilities(*bounding))
    return core::fail("启动环境限制了 TUN 网络权限，请检查容器或沙箱设置");
  return {};
}

core::Result<void> check_tun_device() {
  return check_tun_device_at("/dev/net/tun", "/proc/self/status");
}

core::Result<bool> core_tun_capabilities(pid_t pid, const TunHost& host) {
  auto status = read_status(fmt::format("/proc/{}/status", pid));
  if (!status)
    return std::unexpected(std::move(status.error()).context("无法读取 mihomo 进程权限"));
  auto root = root_with_tun_capabilities(*status);
  if (!root) return std::unexpected(std::move(root.error()));
  if (*root) return true;
  for (std::string_view key : {"CapEff:", "CapAmb:"}) {
    auto set = read_status_number(*status, key, 16);
    if (!set) return std::unexpected(std::move(set.error()));
    if (!trust::holds_tun_capabilities(*set)) return false;
  }
  return dns_helper_ready(host);
}

core::Result<trust::OwnedFd> open_launcher_file(const TunHost& host) {
  const std::string path = host.tree.path(trust::kLauncherPath);
  trust::OwnedFd launcher(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!launcher.valid()) return std::unexpected(core::Error::from_errno(errno));
  struct stat info {};
  if (::fstat(launcher.get(), &info) != 0) return std::unexpected(core::Error::from_errno(errno));
  if (auto trusted = to_result(trust::check_trusted_metadata(info, trust::Kind::file)); !trusted)
    return std::unexpected(std::move(trusted.error()));
  return launcher;
}

core::Result<bool> tun_authorized(const TunHost& host) {
  auto launcher = open_launcher_file(host);
  if (!launcher) return std::unexpected(std::move(launcher.error()));

  std::array<unsigned char, trust::kTunCapabilityRecord.size()> record{};
  ssize_t n =
      ::fgetxattr(launcher->get(), trust::kCapabilityAttribute, record.data(), record.size());
  if (n != static_cast<ssize_t>(record.size()) || record != trust::kTunCapabilityRecord)
    return false;
  return dns_helper_ready(host);
}

std::filesystem::path core_launch_program(const std::filesystem::path& core, const TunHost& host) {
  if (trust::same_path(core.string(), host.tree.path(trust::kCorePath)) &&
      host.effective_uid() != 0)
    return host.tree.path(trust::kLauncherPath);
  return core;
}

}  // namespace vantrell::runtime
