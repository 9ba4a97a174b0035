#include "system_tool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vantrell::launcher {

namespace trust = runtime::trust;
using trust::Checked;
using trust::Failure;

namespace {

constexpr std::size_t kToolOutputLimit = 1 << 20;

std::vector<std::string> tool_environment() {
  return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
}

struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;

  Argv(const std::string& first, const std::vector<std::string>& rest) {
    storage.push_back(first);
    storage.insert(storage.end(), rest.begin(), rest.end());
    for (std::string& s : storage)
      pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  char** get() { return pointers.data(); }
};

// Opens the tool again and checks it through the handle, so that the file
// executed is the file checked.
Checked<trust::OwnedFd> open_checked_tool(const SystemTool& tool) {
  trust::OwnedFd fd(::open(tool.program.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(trust::system_failure(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(trust::system_failure(errno));
  if (auto ok = trust::check_trusted_metadata(info, trust::Kind::file); !ok)
    return std::unexpected(ok.error());
  return fd;
}

}  // namespace

Checked<SystemTool> system_tool_command(const trust::InstallTree& tree, const std::string& name) {
  for (std::string_view dir : {"/", "/usr", "/usr/bin"}) {
    const std::string path = tree.path(dir);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(trust::system_failure(errno));
    if (auto ok = trust::check_trusted_metadata(info, trust::Kind::directory); !ok)
      return std::unexpected(ok.error());
  }
  SystemTool tool{tree.path("/usr/bin/" + name)};
  if (auto fd = open_checked_tool(tool); !fd) return std::unexpected(fd.error());
  return tool;
}

Checked<ToolRun> run_system_tool(const SystemTool& tool, const std::vector<std::string>& args) {
  auto fd = open_checked_tool(tool);
  if (!fd) return std::unexpected(fd.error());
  trust::OwnedFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_input.valid()) return std::unexpected(trust::system_failure(errno));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(trust::system_failure(errno));
  trust::OwnedFd read_end(fds[0]);
  trust::OwnedFd write_end(fds[1]);

  Argv argv(tool.program, args);
  std::vector<std::string> env_storage = tool_environment();
  Argv envp_holder(env_storage.front(), {env_storage.begin() + 1, env_storage.end()});

  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(trust::system_failure(errno));
  if (pid == 0) {
    if (::dup2(null_input.get(), STDIN_FILENO) < 0 || ::dup2(write_end.get(), STDOUT_FILENO) < 0 ||
        ::chdir("/") != 0)
      ::_exit(127);
    ::fexecve(fd->get(), argv.get(), envp_holder.get());
    ::_exit(127);
  }
  write_end = trust::OwnedFd();

  ToolRun run;
  char chunk[4096];
  bool too_long = false;
  for (;;) {
    ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (run.output.size() + static_cast<std::size_t>(n) > kToolOutputLimit) {
      too_long = true;
      continue;  // drain, so that the tool is not stuck on a full pipe
    }
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return std::unexpected(trust::system_failure(errno));
  }
  run.success = WIFEXITED(raw) && WEXITSTATUS(raw) == 0 && !too_long;
  return run;
}

Failure exec_system_tool(const SystemTool& tool, const std::vector<std::string>& args) {
  auto fd = open_checked_tool(tool);
  if (!fd) return fd.error();
  trust::OwnedFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_input.valid()) return trust::system_failure(errno);
  if (::dup2(null_input.get(), STDIN_FILENO) < 0) return trust::system_failure(errno);
  if (::chdir("/") != 0) return trust::system_failure(errno);
  Argv argv(tool.program, args);
  std::vector<std::string> env_storage = tool_environment();
  Argv envp(env_storage.front(), {env_storage.begin() + 1, env_storage.end()});
  ::fexecve(fd->get(), argv.get(), envp.get());
  return trust::system_failure(errno);
}

}  // namespace vantrell::launcher
