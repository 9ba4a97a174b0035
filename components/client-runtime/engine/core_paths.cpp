#include "client-runtime/engine/core_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "client-runtime/tun/capability_checks.hpp"

namespace vantrell::runtime {

using core::Error;
using core::Result;

Result<std::filesystem::path> packaged_core_path(const std::filesystem::path& resources_dir) {
  std::filesystem::path candidate = resources_dir / "mihomo";
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(candidate.c_str(), nullptr),
                                                   &std::free);
  if (!real) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return core::fail("安装包内核缺失，请重新安装");
    return std::unexpected(Error::from_errno(err).context("安装包内核缺失，请重新安装"));
  }
  std::filesystem::path path(real.get());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected(Error::from_errno(errno).context("安装包内核缺失，请重新安装"));
  }
  if (!S_ISREG(info.st_mode)) return core::fail("安装包内核不是有效文件");
  return path;
}

std::filesystem::path installed_core_paths_for(const std::filesystem::path& core, uid_t euid) {
  TunHost host;
  host.euid = euid;
  return core_launch_program(core, host);
}

std::filesystem::path installed_core_paths(const std::filesystem::path& core, const TunHost& host) {
  return core_launch_program(core, host);
}

Result<std::filesystem::path> core_command(const std::filesystem::path& resources_dir,
                                           const TunHost& host) {
  Result<std::filesystem::path> core = packaged_core_path(resources_dir);
  if (!core) return core;
  return installed_core_paths(*core, host);
}

Result<std::filesystem::path> verifier_command(const std::filesystem::path& resources_dir) {
  return packaged_core_path(resources_dir);
}

}  // namespace vantrell::runtime
