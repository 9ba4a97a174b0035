#pragma once

// A core of ours that outlived the program that started it (a crash of the
// desktop program while a launcher that drops the parent-death signal ran
// it, for example) keeps the controller and proxy ports, and the next start
// would fail on them. A local engine that has just taken instance.lock ends
// such a core before it starts its own.
//
// "Ours" is decided conservatively, from /proc, never from a process id
// alone: a process of this user whose command line is exactly our core
// command for this data directory ("-d", the runtime directory, "-f", the
// runtime directory's config.yaml; relative arguments taken from that
// process's own working directory) and whose executable is the core or the
// TUN launcher we start. The process is then held through a pidfd and checked
// again before each signal, so a process id that was reused in between is
// never signalled.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "client-core/runtime/logging.hpp"

namespace vantrell::runtime {

struct LeftoverCoreQuery {
  // The programs we run as the core: the packaged core's real path and,
  // where it applies, the TUN launcher.
  std::vector<std::filesystem::path> programs;
  std::filesystem::path runtime_dir;
  uid_t uid = 0;  // the real user id of the processes
  std::filesystem::path proc_root = "/proc";
};

// The process ids that match the query now.
std::vector<pid_t> find_leftover_cores(const LeftoverCoreQuery& query);

// Ends every leftover core: SIGTERM, up to `grace` for it to go, then
// SIGKILL. Each one ended leaves "[客户端] 已结束上次运行遗留的内核进程（PID N）"
// in the log. Returns how many were ended.
std::size_t stop_leftover_cores(const LeftoverCoreQuery& query, const core::ClientLog& log,
                                std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace vantrell::runtime
