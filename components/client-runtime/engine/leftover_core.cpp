#include "client-runtime/engine/leftover_core.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "client-core/storage/file_descriptor.hpp"
#include "client-runtime/process/pidfd.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

// The whole of a small /proc file; none when it cannot be read. Processes
// come and go while the scan runs: a read fails (ESRCH) for one that ended
// after its file was opened, which only means it is not ours to end.
std::optional<std::string> read_proc_file(const fs::path& path) {
  const core::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The same file or directory: by identity when both exist, else by normal
// form.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

bool is_program(const LeftoverCoreQuery& query, const fs::path& path) {
  for (const fs::path& program : query.programs)
    if (same_path(program, path)) return true;
  return false;
}

// An argument of the process as the process itself meant it: a relative path
// is taken from its own working directory, never from ours. None when that
// directory cannot be read (then the process is not taken for ours).
std::optional<fs::path> as_the_process_sees_it(const fs::path& process_dir,
                                               const std::string& argument) {
  fs::path path(argument);
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::read_symlink(process_dir / "cwd", ec);
  if (ec || !cwd.is_absolute()) return std::nullopt;
  return cwd / path;
}

// The real user id from the status file (the directory's owner is root for
// a process that holds privileges of its own).
std::optional<uid_t> real_uid(const fs::path& process_dir) {
  auto status = read_proc_file(process_dir / "status");
  if (!status) return std::nullopt;
  std::size_t at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  const char* begin = status->c_str() + at + 5;
  char* end = nullptr;
  unsigned long uid = std::strtoul(begin, &end, 10);
  if (end == begin) return std::nullopt;
  return static_cast<uid_t>(uid);
}

bool matches(const LeftoverCoreQuery& query, const fs::path& process_dir) {
  if (real_uid(process_dir) != query.uid) return false;
  auto cmdline = read_proc_file(process_dir / "cmdline");
  if (!cmdline) return false;
  std::vector<std::string> argv = split_nul(*cmdline);
  if (argv.size() != 5 || argv[1] != "-d" || argv[3] != "-f") return false;
  std::optional<fs::path> home = as_the_process_sees_it(process_dir, argv[2]);
  std::optional<fs::path> config = as_the_process_sees_it(process_dir, argv[4]);
  if (!home || !config) return false;
  if (!same_path(*home, query.runtime_dir)) return false;
  if (config->filename() != "config.yaml" || !same_path(config->parent_path(), query.runtime_dir))
    return false;
  // The executable; a process that holds privileges of its own (the TUN
  // launcher) hides it from us, and is then known by its program path.
  std::error_code ec;
  fs::path exe = fs::read_symlink(process_dir / "exe", ec);
  if (!ec) return is_program(query, exe);
  std::optional<fs::path> program = as_the_process_sees_it(process_dir, argv[0]);
  return program && is_program(query, *program);
}

// Whether the process behind the pidfd has ended within `limit`.
bool wait_exit(int pidfd, std::chrono::milliseconds limit) {
  pollfd p{pidfd, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::vector<pid_t> find_leftover_cores(const LeftoverCoreQuery& query) {
  std::vector<pid_t> found;
  std::error_code ec;
  fs::directory_iterator it(query.proc_root, ec);
  if (ec) return found;
  const pid_t self = ::getpid();
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == self) continue;
    if (matches(query, entry.path())) found.push_back(pid);
  }
  return found;
}

std::size_t stop_leftover_cores(const LeftoverCoreQuery& query, const core::ClientLog& log,
                                std::chrono::milliseconds grace) {
  std::size_t stopped = 0;
  for (pid_t pid : find_leftover_cores(query)) {
    const core::FileDescriptor process(open_pidfd(pid));
    if (!process.valid()) continue;  // gone already
    const int pidfd = process.get();
    const fs::path dir = query.proc_root / std::to_string(pid);
    // Checked again through the pidfd's process: the id may have been
    // reused since the scan.
    bool ended = false;
    if (matches(query, dir) && signal_pidfd(pidfd, SIGTERM) == 0) {
      ended = wait_exit(pidfd, grace);
      if (!ended && matches(query, dir) && signal_pidfd(pidfd, SIGKILL) == 0)
        ended = wait_exit(pidfd, grace);
    }
    if (ended) {
      ++stopped;
      core::append_log(log, fmt::format("{}已结束上次运行遗留的内核进程（PID {}）",
                                        core::kClientLogPrefix, pid));
    }
  }
  return stopped;
}

}  // namespace vantrell::runtime
