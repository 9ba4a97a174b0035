#pragma once

// vantrell-tun-launcher: one program installed twice. As
// /opt/vantrell/vantrell-tun-launcher it starts the installed core with
// CAP_NET_ADMIN and CAP_NET_RAW as ambient capabilities (when its own file
// capabilities grant them); as /opt/vantrell/libexec/resolvectl it is the DNS
// helper of the core's TUN interface (dns_helper.hpp). Which one it is
// follows only from its own executable path.

#include <string>
#include <vector>

#include "client-runtime/trust/failure.hpp"
#include "client-runtime/trust/trusted.hpp"

namespace vantrell::launcher {

using runtime::trust::Checked;
using runtime::trust::InstallTree;

// The core's search path: the private helper directory first, so that the
// core finds the DNS helper under the name `resolvectl`.
std::string core_search_path(const InstallTree& tree);

// The launcher steps; returns only on failure (on success the process has
// become the core).
Checked<void> run_launcher(const std::vector<std::string>& args, const InstallTree& tree);

// Chooses the mode, runs it, and on failure writes the one line to standard
// error and returns 1.
int launcher_main(int argc, char** argv, const InstallTree& tree);

// Writes "message: cause...\n" to standard error.
void print_failure(const runtime::trust::Failure& failure);

// Replaces the process with `program`: argv[0] the program path, then
// `args`, with exactly the environment `env` ("NAME=value" entries).
// Returns the errno when exec fails.
int exec_with_environment(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env);

}  // namespace vantrell::launcher
