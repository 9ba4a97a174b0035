#include "stand_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "client-core/codec/json.hpp"

extern char** environ;

namespace vantrell::testing {

namespace {

ExitStatus decode_status(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& out, const std::filesystem::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

// One whole exchange with the controller, so that the connection is finished
// on both sides before a test starts switching faults.
bool controller_answers(std::uint16_t port, const std::string& secret) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    std::string request = fmt::format(
        "GET /version HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
        "Connection: close\r\n\r\n",
        port, secret);
    ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[1024];
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, n);
    ok = ok && reply.starts_with("HTTP/1.1 200");
  }
  ::close(fd);
  return ok;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrell-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// The first port of the range the kernel hands out for outgoing connections
// and for binding port 0.
unsigned ephemeral_range_start() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  unsigned high = 0;
  if (in >> low >> high) return low;
  return 32768;
}

// Binds 127.0.0.1:`port` (0 for any) and closes again; the port bound, or 0.
std::uint16_t try_bind(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::uint16_t bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      bound = ntohs(addr.sin_port);
    }
  }
  ::close(fd);
  return bound;
}

// Ports that free_port handed out, across every test process of the machine:
// each is held as a lock on its own byte of one shared file for as long as the
// process runs. Without it, two tests running side by side could both find a
// port free and both hand it to the program they start.
class PortRegistry {
 public:
  static PortRegistry& instance() {
    static PortRegistry registry;
    return registry;
  }

  // Whether `port` is now ours: taken by no other test process and not handed
  // out here before.
  bool claim(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    if (mine_.contains(port)) return false;
    if (fd_ >= 0) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = port;
      range.l_len = 1;
      // Open-file-description locks: held by this process's one descriptor,
      // released when the process ends, however it ends.
      if (::fcntl(fd_, F_OFD_SETLK, &range) != 0) return false;
    }
    mine_.insert(port);
    return true;
  }

 private:
  PortRegistry() {
    const auto path = std::filesystem::temp_directory_path() / "vantrell-test-ports.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Tests of other users on the machine share the file (the umask may
    // have narrowed its mode); without it, ports are only kept apart here.
    if (fd_ >= 0) ::fchmod(fd_, 0666);
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::set<std::uint16_t> mine_;
};

}  // namespace

// Ports are picked below the kernel's ephemeral range: a port from that range
// can be taken by any outgoing connection between the moment it is picked and
// the moment the program under test binds it. Other test processes using
// free_port never get the same port (PortRegistry).
std::uint16_t free_port() {
  static thread_local std::mt19937 random{std::random_device{}()};
  const unsigned first = 10000;
  const unsigned end = ephemeral_range_start();
  if (end > first + 1000) {
    std::uniform_int_distribution<unsigned> pick(first, end - 1);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const auto port = static_cast<std::uint16_t>(pick(random));
      if (PortRegistry::instance().claim(port) && try_bind(port) == port) return port;
    }
  }
  return try_bind(0);
}

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temp, path);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RunResult run_to_end(const std::string& program, const std::vector<std::string>& args) {
  TempDir dir;
  pid_t pid = spawn(program, args, dir.path() / "out", dir.path() / "err");
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {decode_status(status), read_text(dir.path() / "out"), read_text(dir.path() / "err")};
}

std::string stand_in_program() {
  return VANTRELL_STAND_IN_CORE;
}

StandInCore::StandInCore(Options options) : options_(std::move(options)) {
  controller_port_ = free_port();
  do {
    mixed_port_ = free_port();
  } while (mixed_port_ == controller_port_);
  std::string config = fmt::format(
      "mixed-port: {}\nexternal-controller: 127.0.0.1:{}\nsecret: \"{}\"\nmode: rule\n{}",
      mixed_port_, controller_port_, options_.secret, options_.body);
  write_text(config_file(), config);
  // The fault file also turns the request journal on.
  set_faults(options_.faults.empty() ? "{}" : options_.faults);
  pid_ = spawn(stand_in_program(), {"-d", dir().string(), "-f", config_file().string()},
               dir() / "stdout.log", dir() / "stderr.log");
  if (options_.wait_until_ready && !wait_until_ready()) {
    throw std::runtime_error("the stand-in core did not come up: " + output());
  }
}

StandInCore::~StandInCore() {
  if (pid_ > 0) stop();
}

ExitStatus StandInCore::stop() {
  if (!ended_) ::kill(pid_, SIGTERM);
  return wait();
}

std::string StandInCore::config_text() const {
  return read_text(config_file());
}

void StandInCore::set_faults(const std::string& json) {
  write_text(dir() / "stand-in-faults.json", json);
}

std::vector<core::JsonValue> StandInCore::journal() const {
  std::vector<core::JsonValue> out;
  std::istringstream lines(read_text(dir() / "stand-in-journal.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    if (auto v = core::parse_json_value(line)) out.push_back(std::move(*v));
  }
  return out;
}

std::size_t StandInCore::accepted_connections() const {
  std::size_t n = 0;
  for (const auto& e : journal()) {
    if (const auto* ev = e.find("event"); ev && ev->as_string() == "accept") ++n;
  }
  return n;
}

std::vector<core::JsonValue> StandInCore::requests() const {
  std::vector<core::JsonValue> out;
  for (auto& e : journal()) {
    if (const auto* ev = e.find("event"); ev && ev->as_string() == "request") out.push_back(e);
  }
  return out;
}

bool StandInCore::wait_until_ready() {
  return wait_for([this] {
           if (ended_) return true;
           if (controller_answers(controller_port_, options_.secret)) return true;
           int status = 0;
           if (::waitpid(pid_, &status, WNOHANG) == pid_) ended_ = decode_status(status);
           return ended_.has_value();
         }) &&
         !ended_;
}

ExitStatus StandInCore::wait() {
  if (ended_) return *ended_;
  int status = 0;
  if (!wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  ended_ = decode_status(status);
  return *ended_;
}

std::string StandInCore::output() const {
  return read_text(dir() / "stdout.log") + read_text(dir() / "stderr.log");
}

}  // namespace vantrell::testing
