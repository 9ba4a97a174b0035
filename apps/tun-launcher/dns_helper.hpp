#pragma once

// The DNS helper mode: the installed core, running as the user with the TUN
// capabilities, sets its TUN interface's DNS through systemd-resolved by
// running `resolvectl`, and finds this program first on its PATH. Only four
// narrow requests on a TUN interface are accepted, only from the installed
// core of the same user, and only then does the helper become root and
// replace itself with the system's resolvectl.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "client-runtime/trust/failure.hpp"
#include "client-runtime/trust/trusted.hpp"

namespace vantrell::launcher {

using runtime::trust::Checked;
using runtime::trust::InstallTree;
using runtime::trust::OwnedFd;

// 1 to 15 bytes, not starting with "-", neither "." nor "..", no white
// space (any Unicode white space; text that is not UTF-8 is refused), no
// "/", ":" or NUL.
bool valid_interface_name(std::string_view name);

// Steps 2 to 4: the argument count, the interface name and the request
// table ("dns" with 1 to 16 addresses, "domain ~.", "default-route true",
// "revert").
Checked<void> check_dns_request(const std::vector<std::string>& args);

// The core's status text, read through the pinned /proc entry: four Uid
// values equal to `real_uid`, CapEff and CapAmb holding both network
// capabilities.
Checked<void> check_core_status(std::string_view status, uid_t real_uid);

// Whether `ip -json -details link show dev X` describes a TUN device:
// element 0 of the top-level array, "linkinfo" → "info_kind" is "tun".
// A reply that is not JSON fails with the reader's message.
Checked<bool> link_is_tun(std::string_view ip_output);

// Ids below 2: "内核父进程无效"; else a pidfd, "内核进程已退出" when that fails.
Checked<OwnedFd> open_parent_process(pid_t pid);

// The helper's steps; returns only on failure.
Checked<void> run_dns_helper(const std::vector<std::string>& args, const InstallTree& tree);

}  // namespace vantrell::launcher
