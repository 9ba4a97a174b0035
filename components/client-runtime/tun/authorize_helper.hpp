#pragma once

// The root helper mode `vantrell --authorize-tun`, run only through pkexec:
// it checks the install tree and the core against its recorded SHA-256, then
// takes file capabilities an older authorisation left on the core, gives the
// launcher CAP_NET_ADMIN and CAP_NET_RAW as file capabilities and makes the
// DNS helper setuid root. Prints nothing on success; a failure is one line on
// standard error and exit status 1.

#include <optional>
#include <string>
#include <vector>

#include "client-core/error/error.hpp"
#include "client-runtime/tun/tun_host.hpp"

namespace vantrell::runtime {

enum class HelperMode { not_this_mode, done };

// The helper on the program's arguments (after the program name), with the
// real install tree: not this mode, or done; on failure it writes the line
// and ends the process with status 1.
HelperMode authorize_tun_helper(const std::vector<std::string>& args);
// The same on the install tree of `host` (the tests' trees; the installed
// program never passes one).
HelperMode authorize_tun_helper(const std::vector<std::string>& args, const TunHost& host);

// The helper's steps. Nothing when the arguments hold no "--authorize-tun";
// else the outcome.
std::optional<core::Result<void>> run_authorize_tun(const std::vector<std::string>& args,
                                                    const TunHost& host);

}  // namespace vantrell::runtime
