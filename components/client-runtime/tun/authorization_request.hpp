#pragma once

// Makes sure the installed core can run in TUN mode, asking the user for
// administrator approval (polkit, through pkexec running this program's
// `--authorize-tun` helper) only when the one-time authorisation is missing,
// and checking afterwards that it took effect. A root program needs none; it
// only checks the device and its own capabilities.
//
// Blocking until pkexec ends, with no time limit (the dialog waits for the
// user): the engine runs it on the blocking pool.

#include <filesystem>

#include "client-core/error/error.hpp"
#include "client-runtime/tun/tun_host.hpp"

namespace vantrell::runtime {

// `terminal`: start polkit's text agent first and let pkexec talk to the
// terminal; otherwise rely on the desktop's agent and capture the helper's
// error output.
core::Result<void> request_tun_authorization(const std::filesystem::path& core_path, bool terminal,
                                             const TunHost& host = {});

// At most the first 500 characters of the helper's error output (invalid
// UTF-8 replaced), trimmed, after "TUN 授权失败：".
std::string generic_authorization_failure(std::string_view error_output);

}  // namespace vantrell::runtime
