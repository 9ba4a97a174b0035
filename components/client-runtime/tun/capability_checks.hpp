#pragma once

// Read-only answers about TUN mode on this machine: whether a TUN device can
// be had at all, whether the running core holds the two network
// capabilities, whether the one-time authorisation is complete, and which
// program starts the installed core. They read /proc status texts,
// /dev/net/tun and the installed files and change nothing; blocking, any
// thread.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-runtime/tun/tun_host.hpp"

namespace vantrell::runtime {

// The first line of `status` that starts with `key`, trimmed, as an unsigned
// number in `radix`: "无法读取进程网络权限" without the line, "进程权限信息无效"
// (with the parser's error) for a value that does not parse.
core::Result<std::uint64_t> read_status_number(std::string_view status, std::string_view key,
                                               int radix);

// Whether the effective uid of `status` is 0 and its CapEff holds both
// network capabilities.
core::Result<bool> root_with_tun_capabilities(std::string_view status);

// /dev/net/tun is a usable character device and this process may gain the
// capabilities (NoNewPrivs, the bounding set).
core::Result<void> check_tun_device();
// The same for another device and status file (the tests' stand-ins).
core::Result<void> check_tun_device_at(const char* device, const char* status_path);

// Whether the running core `pid` holds the capabilities (effective and
// ambient) and the DNS helper is ready (mode 04755), or runs as root with
// them.
core::Result<bool> core_tun_capabilities(pid_t pid, const TunHost& host = {});

// The launcher file, opened by its path without following a final link and
// checked by the file rule of the install tree.
core::Result<trust::OwnedFd> open_launcher_file(const TunHost& host = {});

// Whether the launcher carries exactly the capability record and the DNS
// helper is setuid root.
core::Result<bool> tun_authorized(const TunHost& host = {});

// The launcher for the installed core when this program is not root; the
// core itself otherwise.
std::filesystem::path core_launch_program(const std::filesystem::path& core,
                                          const TunHost& host = {});

}  // namespace vantrell::runtime
