// vantrell-ui-relay: stands in the place of `vantrell-desktop-ui` in the
// tests of the desktop program. It connects to the test's Unix socket
// (VANTRELL_UI_RELAY_SOCKET) and moves whole frames:
//
//   - every frame of the desktop program (standard input) is copied to the
//     test tagged 'H'; without a real UI that is all that happens to it;
//   - every frame the test writes goes to the desktop program as the UI's;
//   - with VANTRELL_UI_RELAY_EXEC set, the real UI program there is started
//     with our arguments: the desktop program's frames go to it, and its
//     frames go to the desktop program and, tagged 'U', to the test.
//
// A tagged copy is one tag byte followed by the frame as it was (length and
// payload). The relay ends with status 0 when the desktop program closes our
// input (after the real UI has ended), and with status 7 when the test closes
// its connection (what the desktop program sees as a UI crash). Without the
// argument "--desktop-renderer" it ends at once with status 2.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "desktop-protocol/framing/frame_io.hpp"

extern char** environ;

namespace {

using vantrell::protocol::Bytes;

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_tagged(int socket, char tag, const Bytes& payload) {
  const auto header = vantrell::protocol::frame_header(static_cast<std::uint32_t>(payload.size()));
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(tag));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return write_all(socket, out.data(), out.size());
}

std::optional<Bytes> read_frame(int fd) {
  auto frame = vantrell::protocol::read_desktop_frame(fd);
  if (!frame || !*frame) return std::nullopt;
  return std::move(**frame);
}

int connect_to_test(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
  return fd;
}

struct RealUi {
  pid_t pid = -1;
  int input = -1;   // its standard input (our write end)
  int output = -1;  // its standard output (our read end)
};

std::optional<RealUi> start_real_ui(const char* program, char** argv) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args{const_cast<char*>(program)};
  for (char** a = argv + 1; *a != nullptr; ++a)
    args.push_back(*a);
  args.push_back(nullptr);
  RealUi ui;
  const int spawned = posix_spawn(&ui.pid, program, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) return std::nullopt;
  ui.input = in[1];
  ui.output = out[0];
  return ui;
}

int finish(std::optional<RealUi>& ui, int status, bool kill_ui) {
  if (!ui) return status;
  if (kill_ui) ::kill(ui->pid, SIGKILL);
  ::close(ui->input);
  int raw = 0;
  ::waitpid(ui->pid, &raw, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--desktop-renderer") != 0) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  const char* socket_path = std::getenv("VANTRELL_UI_RELAY_SOCKET");
  if (socket_path == nullptr) return 3;
  const int test = connect_to_test(socket_path);
  if (test < 0) return 4;
  std::optional<RealUi> ui;
  if (const char* program = std::getenv("VANTRELL_UI_RELAY_EXEC")) {
    ui = start_real_ui(program, argv);
    if (!ui) return 5;
  }

  for (;;) {
    std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}, {test, POLLIN, 0}};
    if (ui && ui->output >= 0) fds.push_back({ui->output, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return finish(ui, 6, true);
    }
    if (fds[0].revents != 0) {
      auto frame = read_frame(STDIN_FILENO);
      if (!frame) return finish(ui, 0, false);
      send_tagged(test, 'H', *frame);
      if (ui) vantrell::protocol::write_desktop_frame(ui->input, *frame);
    }
    if (fds[1].revents != 0) {
      auto frame = read_frame(test);
      if (!frame) return finish(ui, 7, true);
      if (!vantrell::protocol::write_desktop_frame(STDOUT_FILENO, *frame))
        return finish(ui, 0, true);
    }
    if (fds.size() > 2 && fds[2].revents != 0) {
      auto frame = read_frame(ui->output);
      if (!frame) {
        // The real UI ended: so do we, as it did.
        ::close(ui->input);
        int raw = 0;
        ::waitpid(ui->pid, &raw, 0);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
      send_tagged(test, 'U', *frame);
      if (!vantrell::protocol::write_desktop_frame(STDOUT_FILENO, *frame))
        return finish(ui, 0, true);
    }
  }
}
