#pragma once

// Where the core program is and which program runs it. The packaged core is
// `mihomo` in the resources directory. The installed core of the system
// package cannot hold the TUN capabilities when run by an ordinary user, so
// for such a user it is started through the TUN launcher of the install
// tree, which takes the same arguments. The configuration check always runs
// the core itself.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-runtime/tun/tun_host.hpp"

namespace vantrell::runtime {

// The real path of `mihomo` in `resources_dir` (symbolic links resolved):
// "安装包内核缺失，请重新安装" when it does not exist, "安装包内核不是有效文件"
// when it is not a regular file.
core::Result<std::filesystem::path> packaged_core_path(const std::filesystem::path& resources_dir);

// The program that runs `core`: the TUN launcher when `core` is the
// installed core of `host`'s tree and the effective user is not root, else
// `core` itself (core_launch_program).
std::filesystem::path installed_core_paths(const std::filesystem::path& core,
                                           const TunHost& host = {});
std::filesystem::path installed_core_paths_for(const std::filesystem::path& core, uid_t euid);

// The program that starts the core: installed_core_paths of the packaged
// core, with packaged_core_path's errors.
core::Result<std::filesystem::path> core_command(const std::filesystem::path& resources_dir,
                                                 const TunHost& host = {});

// The program of the configuration check: always the packaged core itself.
core::Result<std::filesystem::path> verifier_command(const std::filesystem::path& resources_dir);

}  // namespace vantrell::runtime
