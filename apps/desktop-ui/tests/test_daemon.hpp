#pragma once

// A helper program that the tests run for their whole length (a private
// bus, a virtual display): started with its report descriptor on a pipe,
// read until it reports its first line (its address), and ended when the
// object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace vantrell::ui::testing {

class TestDaemon {
 public:
  // Runs `arguments` (the program first, found on PATH) with its
  // descriptor `report_fd` writing to a pipe and its other output
  // discarded, and waits up to 30 s for the first line on the pipe.
  TestDaemon(std::vector<std::string> arguments, int report_fd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, null_fd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], report_fd);
    std::vector<char*> argv;
    for (auto& a : arguments)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (null_fd >= 0) ::close(null_fd);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        first_line_ = line;
        break;
      }
      line.push_back(c);
    }
    ::close(fds[0]);
  }

  ~TestDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TestDaemon(const TestDaemon&) = delete;
  TestDaemon& operator=(const TestDaemon&) = delete;

  // What the program reported, without the line break; empty when it did
  // not start or report in time.
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  std::string first_line_;
};

}  // namespace vantrell::ui::testing
