#pragma once

// Runs the real `vantrell` for the tests: an installation directory beside
// the build (the program hard-linked, the UI relay in the UI's place, the
// stand-in core in resources/), a data directory with free ports, and the
// relay's socket through which the test reads the frames the program sends
// to its UI and writes the UI's frames back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backend_files.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/config/settings_store.hpp"
#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "stand_in.hpp"

extern char** environ;

namespace vantrell::desktop::testing {

using vantrell::testing::kPatience;
using vantrell::testing::TempDir;
using vantrell::testing::wait_for;
namespace hm = protocol::host_message;
namespace um = protocol::ui_message;
namespace wc = protocol::window_command;

// One frame from the relay: 'H' from the desktop program, 'U' from a real UI.
struct Tagged {
  char tag = 0;
  protocol::Bytes payload;
};

// The relay's connection: reads time out after the patience, so that a
// program that stays silent fails the test instead of hanging it.
class RelayConnection {
 public:
  explicit RelayConnection(int fd) : fd_(fd) {
    timeval limit{static_cast<time_t>(kPatience.count() / 1000), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  RelayConnection(RelayConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RelayConnection& operator=(RelayConnection&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~RelayConnection() { close(); }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::optional<Tagged> next() {
    char tag = 0;
    if (::recv(fd_, &tag, 1, MSG_WAITALL) != 1) return std::nullopt;
    auto frame = protocol::read_desktop_frame(fd_);
    if (!frame || !*frame) return std::nullopt;
    return Tagged{tag, std::move(**frame)};
  }

  // The next message of the desktop program (frames of a real UI skipped).
  std::optional<protocol::HostMessage> next_host() {
    while (auto frame = next()) {
      if (frame->tag != 'H') continue;
      auto message = protocol::decode_host_message(frame->payload);
      if (!message) return std::nullopt;
      return std::move(*message);
    }
    return std::nullopt;
  }

  // The next host message of kind T; the others are skipped.
  template <class T>
  std::optional<T> next_host_of() {
    while (auto message = next_host()) {
      if (auto* wanted = std::get_if<T>(&*message)) return std::move(*wanted);
    }
    return std::nullopt;
  }

  // The next window command of kind T sent by the desktop program.
  template <class T>
  std::optional<T> next_window_command() {
    while (auto window = next_host_of<hm::Window>()) {
      if (auto* wanted = std::get_if<T>(&window->command)) return std::move(*wanted);
    }
    return std::nullopt;
  }

  // The next frame of the real UI, decoded.
  template <class T>
  std::optional<T> next_ui_of() {
    while (auto frame = next()) {
      if (frame->tag != 'U') continue;
      auto message = protocol::decode_ui_message(frame->payload);
      if (!message) continue;
      if (auto* wanted = std::get_if<T>(&*message)) return std::move(*wanted);
    }
    return std::nullopt;
  }

  bool send(const protocol::UiMessage& message) {
    auto payload = protocol::encode_ui_message(message);
    return payload && protocol::write_desktop_frame(fd_, *payload).has_value();
  }

 private:
  int fd_ = -1;
};

// The Unix socket the relays connect to.
class RelayServer {
 public:
  explicit RelayServer(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~RelayServer() { ::close(fd_); }

  const std::filesystem::path& path() const { return path_; }

  // The next relay's connection, or none after `patience`.
  std::optional<RelayConnection> accept(std::chrono::milliseconds patience = kPatience) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(patience.count())) != 1) return std::nullopt;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return RelayConnection(fd);
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A running `vantrell`: killed when dropped.
class DesktopProcess {
 public:
  DesktopProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& log) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (env.contains(name) || name == "LANGUAGE" || name == "LC_MESSAGES" || name == "LANG" ||
          name.starts_with("VANTRELL_"))
        continue;
      environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
      environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : environment)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;
  ~DesktopProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void signal(int sig) { ::kill(pid_, sig); }

  // The exit code once it ended (128 + signal for a signal), or none after
  // the patience.
  std::optional<int> wait_exit(std::chrono::milliseconds patience = kPatience) {
    wait_for(
        [this] {
          int raw = 0;
          if (::waitpid(pid_, &raw, WNOHANG) == pid_)
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          return status_.has_value();
        },
        patience);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The installation and data directory of one test.
class DesktopInstall {
 public:
  DesktopInstall() {
    const std::filesystem::path base(VANTRELL_DESKTOP_RUN_ROOT);
    std::filesystem::create_directories(base);
    std::string pattern = (base / "run-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(bin());
    place(VANTRELL_DESKTOP_PROGRAM, bin() / "vantrell");
    place(VANTRELL_UI_RELAY, bin() / "vantrell-desktop-ui");
    vantrell::testing::write_backend_files(bin() / "resources", data());
  }
  ~DesktopInstall() {
    if (!::testing::Test::HasFailure()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }

  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path log() const { return root_ / "vantrell.log"; }
  std::filesystem::path socket() const { return sockets_.path() / "relay.sock"; }

  // Puts the real UI program in the relay's path (the relay taps it).
  std::map<std::string, std::string> environment(
      const std::map<std::string, std::string>& extra = {}) const {
    // No desktop session unless the test brings its own bus: the tray keeps
    // trying to come up; the start-at-login entry lives in the run's own
    // configuration directory.
    std::map<std::string, std::string> env{
        {"VANTRELL_DATA_DIR", data().string()},
        {"VANTRELL_UI_RELAY_SOCKET", socket().string()},
        {"LC_ALL", "en_US.UTF-8"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrell-test-bus"},
        {"XDG_CONFIG_HOME", (root_ / "config").string()}};
    for (const auto& [k, v] : extra)
      env[k] = v;
    return env;
  }

  std::unique_ptr<DesktopProcess> start(
      const std::vector<std::string>& args = {},
      const std::map<std::string, std::string>& extra = {}) const {
    return std::make_unique<DesktopProcess>(bin() / "vantrell", args, environment(extra), log());
  }

  std::string log_text() const {
    std::error_code ec;
    if (!std::filesystem::exists(log(), ec)) return {};
    return vantrell::testing::read_text(log());
  }

 private:
  // A hard link where the file system allows it (the program is large), a
  // copy otherwise.
  static void place(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
  }

  TempDir sockets_;
  std::filesystem::path root_;
};

}  // namespace vantrell::desktop::testing
