#pragma once

// A scripted desktop host for the UI process's tests: pipes, frames, the
// messages the host sends, and a child `vantrell-desktop-ui` driven through
// its standard input and output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "snapshot_fixture.hpp"

extern char** environ;

namespace vantrell::ui::testing {

using namespace std::chrono_literals;

// A generous bound on waiting for the child, so that a broken UI fails the
// test instead of hanging it; nothing is measured against it.
inline constexpr auto kPatience = 30s;

// One pipe, both ends close-on-exec.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return read_; }
  int write_end() const { return write_; }
  void close_read() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }
  void close_write() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

inline void write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

inline protocol::Bytes encode(const protocol::HostMessage& message) {
  auto payload = protocol::encode_host_message(message);
  EXPECT_TRUE(payload.has_value());
  return payload.value_or(protocol::Bytes{});
}

inline void send_frame(int fd, const protocol::Bytes& payload) {
  EXPECT_TRUE(protocol::write_desktop_frame(fd, payload).has_value());
}

inline void send_message(int fd, const protocol::HostMessage& message) {
  send_frame(fd, encode(message));
}

// The Init the desktop program sends, for this protocol and version.
inline protocol::host_message::Init valid_init(bool show_window = true) {
  protocol::host_message::Init init;
  init.language = "zh-CN";
  init.window_width = 960.0f;
  init.window_height = 640.0f;
  init.launch_flag = show_window;
  return init;
}

#ifdef VANTRELL_FIXTURE_DIR
// A snapshot from the named fixtures of the test's fixture directory; a
// fixture that does not read fails the test.
inline protocol::ContractSnapshot fixture_snapshot(const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> files;
  for (const auto& name : names)
    files.push_back(std::filesystem::path(VANTRELL_FIXTURE_DIR) / name);
  std::vector<std::string> problems;
  auto snapshot = snapshot_from(files, problems);
  for (const auto& problem : problems)
    ADD_FAILURE() << problem;
  return snapshot;
}
#endif

inline protocol::HostMessage window_command(protocol::WindowCommand command) {
  return protocol::host_message::Window{std::move(command)};
}

// Waits for readable data on `fd`; false when none came in time.
inline bool wait_readable(int fd, std::chrono::milliseconds patience = kPatience) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(patience.count())) > 0;
}

// The next UI message on `fd`, or none at the end of the stream (or when
// nothing came in time, which the caller's expectations then report).
inline std::optional<protocol::UiMessage> next_ui_message(int fd) {
  if (!wait_readable(fd)) {
    ADD_FAILURE() << "no frame from the UI in time";
    return std::nullopt;
  }
  auto frame = protocol::read_desktop_frame(fd);
  if (!frame || !*frame) return std::nullopt;
  auto message = protocol::decode_ui_message(**frame);
  EXPECT_TRUE(message.has_value()) << (message ? "" : message.error().text());
  if (!message) return std::nullopt;
  return std::move(*message);
}

// The next message of type T, skipping the others (metrics, focus, ticks).
template <class T>
std::optional<T> next_of(int fd) {
  while (auto message = next_ui_message(fd)) {
    if (auto* found = std::get_if<T>(&*message)) return std::move(*found);
  }
  return std::nullopt;
}

inline std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

#ifdef VANTRELL_DESKTOP_UI_PATH
// How the UI process gets its standard error.
enum class ErrorStream { piped, closed };

// A running UI process with its standard streams piped (standard error
// closed on request).
class UiProcess {
 public:
  explicit UiProcess(std::vector<std::string> arguments,
                     ErrorStream error_stream = ErrorStream::piped) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_ui_.read_end(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_ui_.write_end(), STDOUT_FILENO);
    if (error_stream == ErrorStream::closed) {
      posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, errors_.write_end(), STDERR_FILENO);
    }

    arguments.insert(arguments.begin(), VANTRELL_DESKTOP_UI_PATH);
    std::vector<char*> argv;
    for (auto& a : arguments)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, VANTRELL_DESKTOP_UI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) ADD_FAILURE() << "cannot start " << VANTRELL_DESKTOP_UI_PATH;
    to_ui_.close_read();
    from_ui_.close_write();
    errors_.close_write();
  }
  ~UiProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  UiProcess(const UiProcess&) = delete;
  UiProcess& operator=(const UiProcess&) = delete;

  int input() const { return to_ui_.write_end(); }
  int output() const { return from_ui_.read_end(); }
  void close_input() { to_ui_.close_write(); }

  // Exit status after the process ended (killed after kPatience); -1 when it
  // did not exit normally.
  int wait() {
    if (status_) return *status_;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int raw = 0;
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the UI process did not end";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
        break;
      }
      ::usleep(10000);
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return *status_;
  }

  // Everything the process wrote to standard error (after it ended).
  std::string errors() { return read_all(errors_.read_end()); }

 private:
  Pipe to_ui_;
  Pipe from_ui_;
  Pipe errors_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};
#endif

}  // namespace vantrell::ui::testing
