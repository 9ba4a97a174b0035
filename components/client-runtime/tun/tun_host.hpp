#pragma once

// Where the desktop program's TUN services look: the install tree with its
// fixed paths, the system tools pkexec and pkttyagent, this process's
// effective user and its own executable. Every installed program uses the
// defaults (the real system root, the process's own facts); the tests put a
// temporary install tree and another user in their place. The privileged
// helper mode never takes anything but the defaults.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "client-core/error/error.hpp"
#include "client-runtime/trust/failure.hpp"
#include "client-runtime/trust/trusted.hpp"

namespace vantrell::runtime {

struct TunHost {
  trust::InstallTree tree;
  // This process's effective user when absent.
  std::optional<uid_t> euid;
  // /proc/self/exe when absent.
  std::optional<std::string> executable;
  // How long the terminal authentication agent may take to register.
  std::chrono::milliseconds agent_registration{10'000};

  uid_t effective_uid() const;
  core::Result<std::string> own_executable() const;
  std::string pkexec() const { return tree.path("/usr/bin/pkexec"); }
  std::string pkttyagent() const { return tree.path("/usr/bin/pkttyagent"); }
};

// The privileged programs' failure as the program's error value: the message
// with its causes as the chain.
core::Error to_error(const trust::Failure& failure);

template <class T>
core::Result<T> to_result(trust::Checked<T> checked) {
  if (!checked) return std::unexpected(to_error(checked.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*checked);
}

}  // namespace vantrell::runtime
