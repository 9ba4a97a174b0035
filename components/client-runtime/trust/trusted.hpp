#pragma once

// The one rule set for the files of the packaged installation that the
// privileged steps of TUN mode act on. The install tree is opened from the
// system root one component at a time, never following a symbolic link, and
// every component is checked through its open handle (owner root, no group
// or other write bit, the right type, a file with exactly one link) before
// anything is done with it. A component swapped after it was opened does not
// change what the caller holds.
//
// The paths are fixed. `InstallTree` names the system root they hang from:
// "/" in every installed program; the tests build a whole tree (system root,
// opt/vantrell, usr/bin) in a temporary directory and pass its root.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "client-runtime/trust/failure.hpp"

namespace vantrell::runtime::trust {

inline constexpr std::string_view kInstallDirPath = "/opt/vantrell";
inline constexpr std::string_view kDesktopProgramPath = "/opt/vantrell/vantrell";
inline constexpr std::string_view kLauncherPath = "/opt/vantrell/vantrell-tun-launcher";
inline constexpr std::string_view kCommandLineProgramPath = "/opt/vantrell/vnl";
inline constexpr std::string_view kDnsHelperPath = "/opt/vantrell/libexec/resolvectl";
inline constexpr std::string_view kCorePath = "/opt/vantrell/resources/mihomo";
inline constexpr std::string_view kCoreRecordPath = "/opt/vantrell/resources/core.json";

inline constexpr char kUntrustedOwner[] =
    "安装文件必须由 root 所有，且其他用户不可写，请重新安装 DEB";
inline constexpr char kUntrustedKind[] = "安装文件类型或硬链接数量无效，请重新安装 DEB";
inline constexpr char kUnsafeOpen[] = "无法安全打开安装文件";

// An owned file descriptor, closed when dropped.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct InstallTree {
  // The system root the fixed paths hang from.
  std::string root = "/";

  // `fixed` (an absolute path of the installed system) under this root.
  std::string path(std::string_view fixed) const;
};

enum class Kind { directory, file };

// Rule 1 (owner root, mode & 022 == 0), then rule 2 (a directory, or a
// regular file with exactly one link).
Checked<void> check_trusted_metadata(const struct stat& info, Kind kind);

// Opens `component` (no "/") below the trusted directory `parent` without
// following a symbolic link and applies check_trusted_metadata.
Checked<OwnedFd> open_trusted(int parent, std::string_view component, Kind kind);

// /opt/vantrell, after the whole chain from the root and both program files
// (vantrell, vantrell-tun-launcher) passed.
Checked<OwnedFd> open_install_root(const InstallTree& tree);
// /opt/vantrell/libexec/resolvectl.
Checked<OwnedFd> open_dns_helper_file(const InstallTree& tree);
// /opt/vantrell/resources, after the install root and the DNS helper passed.
Checked<OwnedFd> open_resources_dir(const InstallTree& tree);

// Whether two paths name the same place component by component ("/a//b/"
// equals "/a/b"); no file-system access.
bool same_path(std::string_view a, std::string_view b);

// This process's executable (/proc/self/exe).
Checked<std::string> own_executable();

}  // namespace vantrell::runtime::trust
