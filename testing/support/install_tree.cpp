#include "install_tree.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "client-core/storage/hash.hpp"

namespace vantrell::testing {

namespace fs = std::filesystem;

namespace {

void install(const fs::path& from, const fs::path& to, fs::perms mode) {
  fs::create_directories(to.parent_path());
  // A copy of its own: the trust rules refuse a second hard link.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, mode);
}

constexpr fs::perms kProgram = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
constexpr fs::perms kData =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

}  // namespace

TestInstallTree::TestInstallTree(const InstallTreeFiles& files) : root_(dir_.path() / "root") {
  // The temporary directory itself must let the ordinary user pass.
  fs::permissions(dir_.path(), kProgram);
  for (const char* dir : {"", "/opt/vantrell/libexec", "/opt/vantrell/resources", "/usr/bin"}) {
    fs::create_directories(root_.string() + dir);
  }
  for (const char* dir : {"", "/opt", "/opt/vantrell", "/opt/vantrell/libexec",
                          "/opt/vantrell/resources", "/usr", "/usr/bin"})
    fs::permissions(root_.string() + dir, kProgram);
  install(files.launcher, path("/opt/vantrell/vantrell-tun-launcher"), kProgram);
  install(files.launcher, path("/opt/vantrell/libexec/resolvectl"), kProgram);
  install(files.core, path("/opt/vantrell/resources/mihomo"), kProgram);
  install(files.desktop, path("/opt/vantrell/vantrell"), kProgram);
  for (const char* tool : {"pkexec", "pkttyagent", "resolvectl", "ip", "sudo"})
    install(files.tool, path(std::string("/usr/bin/") + tool), kProgram);
  auto digest = core::hash_file(path("/opt/vantrell/resources/mihomo"));
  if (!digest) throw std::runtime_error("cannot hash the core");
  write_text(path("/opt/vantrell/resources/core.json"),
             "{\"version\": \"test\", \"exe_sha256\": \"" + digest->sha256 + "\"}");
  fs::permissions(path("/opt/vantrell/resources/core.json"), kData);
  fs::create_directories(user_dir());
  if (::chown(user_dir().c_str(), kOrdinaryUid, kOrdinaryGid) != 0)
    throw std::runtime_error("cannot hand the user directory over");
}

fs::path TestInstallTree::path(std::string_view fixed) const {
  return fs::path(root_.string() + std::string(fixed));
}

fs::path TestInstallTree::user_dir() const {
  return dir_.path() / "user";
}

std::vector<std::vector<std::string>> TestInstallTree::calls(std::string_view tool) const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(path("/usr/bin/" + std::string(tool)).string() + ".calls");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("call ", 0) == 0) out.emplace_back();
    if (!out.empty()) out.back().push_back(line);
  }
  return out;
}

void TestInstallTree::set_tool_mode(std::string_view tool, std::string_view mode) const {
  write_text(path("/usr/bin/" + std::string(tool)).string() + ".mode", std::string(mode) + "\n");
}

ProgramRun run_as(uid_t uid, gid_t gid, const fs::path& program,
                  const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_storage{program.string()};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = env;
  std::vector<char*> envp;
  for (auto& e : env_storage)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    int null_input = ::open("/dev/null", O_RDONLY);
    ::dup2(null_input, STDIN_FILENO);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      ::_exit(125);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(126);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProgramRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return run;
}

std::string install_tree_unavailable() {
  if (::geteuid() != 0)
    return "the install tree must be owned by root: run the tests as root to cover it";
  TempDir probe;
  fs::path file = probe.path() / "probe";
  write_text(file, "x");
  const unsigned char record[20] = {0x01, 0, 0, 0x02, 0, 0x30, 0, 0};
  if (::setxattr(file.c_str(), "security.capability", record, sizeof record, 0) != 0)
    return std::string("this file system refuses file capabilities: ") + std::strerror(errno);
  return {};
}

std::string probe_status(const std::string& report, std::string_view key) {
  std::istringstream in(report);
  std::string line;
  const std::string prefix = "status " + std::string(key);
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) {
      std::string value = line.substr(prefix.size());
      const auto first = value.find_first_not_of(" \t");
      return first == std::string::npos ? "" : value.substr(first);
    }
  }
  return {};
}

}  // namespace vantrell::testing
