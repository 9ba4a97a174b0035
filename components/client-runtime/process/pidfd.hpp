#pragma once

// Process descriptors. Debian 12's <sys/pidfd.h> declares these without C
// linkage, so they are called through syscall(2).

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace vantrell::runtime {

// A descriptor of process `pid`, or -1 with errno set.
inline int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Sends `signal` to the process behind `pidfd`: 0, or -1 with errno set.
inline int signal_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace vantrell::runtime
