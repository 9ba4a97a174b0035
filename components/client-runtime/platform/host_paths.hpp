#pragma once

// Where the host's network facts are read: the kernel's process and network
// tables, the interface directory and the resolver files. Tests point them
// at recorded copies.

#include <filesystem>

namespace vantrell::runtime {

struct HostPaths {
  std::filesystem::path proc = "/proc";
  std::filesystem::path net_dir = "/sys/class/net";
  std::filesystem::path resolv_conf = "/etc/resolv.conf";
  std::filesystem::path resolved_conf = "/run/systemd/resolve/resolv.conf";
};

}  // namespace vantrell::runtime
