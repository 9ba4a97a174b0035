// The system programs the TUN authorisation and the DNS helper run, as small
// stand-ins that record how they were called: pkexec, pkttyagent,
// resolvectl, ip and sudo, one program that acts by the name it is
// installed under. Each appends its call to "<its path>.calls" (a line
// "call ruid=R euid=E" and then one line per argument) and reads what to do
// from "<its path>.mode" (the environment is often cleared on the way).
//
// pkexec    "exec" (default): runs the one helper of its own tree,
//           <root>/opt/vantrell/vantrell --authorize-tun, as root (the
//           copy is made setuid root by the test when it runs as another
//           user); "126", "127": exits so; "fail-long": 600 characters of
//           error output and exit 1.
// pkttyagent "register" (default): closes its notification descriptor and
//           waits for SIGTERM; "exit": exits at once; "silent": never
//           signals; "byte": writes a byte; "stubborn": registers and
//           ignores SIGTERM.
// resolvectl exits with the number in its mode file (default 0).
// ip        prints `ip -json -details link show` for the last argument:
//           "tun" (default), "ether", "missing" (exit 1), "garbage".
// sudo      runs its arguments as they are.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string own_path() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string mode_of(const std::string& self, const char* fallback) {
  std::ifstream in(self + ".mode");
  std::string mode;
  if (in && std::getline(in, mode) && !mode.empty()) return mode;
  return fallback;
}

void record(const std::string& self, int argc, char** argv) {
  std::ostringstream text;
  text << "call ruid=" << ::getuid() << " euid=" << ::geteuid() << "\n";
  for (int i = 1; i < argc; ++i)
    text << argv[i] << "\n";
  int fd = ::open((self + ".calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string s = text.str();
  ssize_t ignored = ::write(fd, s.data(), s.size());
  (void)ignored;
  ::close(fd);
}

[[noreturn]] void wait_for_signal() {
  for (;;)
    ::pause();
}

int pkexec(const std::string& self, int argc, char** argv) {
  const std::string mode = mode_of(self, "exec");
  if (mode == "126") return 126;
  if (mode == "127") return 127;
  if (mode == "fail-long") {
    std::string text(600, 'x');
    text.replace(0, 3, "\xe5\x86\x85");  // one three-byte character first
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
  constexpr std::string_view suffix = "/usr/bin/pkexec";
  if (!std::string_view(self).ends_with(suffix)) return 127;
  const std::string helper = self.substr(0, self.size() - suffix.size()) + "/opt/vantrell/vantrell";
  if (argc != 4 || std::string_view(argv[1]) != "--disable-internal-agent" || argv[2] != helper ||
      std::string_view(argv[3]) != "--authorize-tun")
    return 127;
  if (::setresuid(0, 0, 0) != 0) return 127;
  char* const args[] = {argv[2], argv[3], nullptr};
  char* const env[] = {nullptr};
  ::execve(helper.c_str(), args, env);
  return 127;
}

int pkttyagent(const std::string& self) {
  const std::string mode = mode_of(self, "register");
  if (mode == "exit") return 1;
  if (mode == "silent") wait_for_signal();
  if (mode == "byte") {
    ssize_t ignored = ::write(STDOUT_FILENO, "x", 1);
    (void)ignored;
    wait_for_signal();
  }
  if (mode == "stubborn") ::signal(SIGTERM, SIG_IGN);
  ::close(STDOUT_FILENO);
  wait_for_signal();
}

int ip(const std::string& self, int argc, char** argv) {
  const std::string mode = mode_of(self, "tun");
  const std::string iface = argc > 1 ? argv[argc - 1] : "";
  if (mode == "missing") {
    std::fprintf(stderr, "Device \"%s\" does not exist.\n", iface.c_str());
    return 1;
  }
  if (mode == "garbage") {
    std::printf("not json\n");
    return 0;
  }
  if (mode == "ether") {
    std::printf("[{\"ifname\":\"%s\",\"link_type\":\"ether\"}]\n", iface.c_str());
    return 0;
  }
  std::printf("[{\"ifname\":\"%s\",\"link_type\":\"none\",\"linkinfo\":{\"info_kind\":\"tun\"}}]\n",
              iface.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = own_path();
  record(self, argc, argv);
  const std::string_view name = std::string_view(self).substr(self.rfind('/') + 1);
  if (name == "pkexec") return pkexec(self, argc, argv);
  if (name == "pkttyagent") return pkttyagent(self);
  if (name == "ip") return ip(self, argc, argv);
  if (name == "resolvectl") return std::atoi(mode_of(self, "0").c_str());
  if (name == "sudo" && argc > 1) {
    ::execvp(argv[1], argv + 1);
    return 127;
  }
  std::fprintf(stderr, "stand-in tool: unknown name %.*s\n", static_cast<int>(name.size()),
               name.data());
  return 2;
}
