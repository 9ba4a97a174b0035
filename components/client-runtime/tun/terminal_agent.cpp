#include "client-runtime/tun/terminal_agent.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "client-runtime/trust/status_text.hpp"

namespace vantrell::runtime {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kExitSettle = std::chrono::milliseconds(200);

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

core::Result<std::optional<TerminalAgent>> fail_and_stop(TerminalAgent& agent, core::Error error) {
  stop_terminal_agent(agent);
  return std::unexpected(std::move(error));
}

}  // namespace

core::Result<unsigned long long> process_start_time(std::string_view stat) {
  std::size_t close = stat.rfind(") ");
  if (close == std::string_view::npos) return core::fail("无法读取终端认证进程身份");
  std::string_view rest = stat.substr(close + 2);
  // The fields after the name start with field 3 (the state): the start
  // time, field 22, is the twentieth of them.
  std::string_view piece;
  int index = 0;
  while (index < 20) {
    rest = trust::trim_space(rest);
    if (rest.empty()) return core::fail("终端认证进程缺少启动时间");
    std::size_t end = rest.find_first_of(" \t\n");
    if (end == std::string_view::npos) end = rest.size();
    piece = rest.substr(0, end);
    rest.remove_prefix(end);
    ++index;
  }
  auto value = trust::parse_unsigned(piece, 10);
  if (!value) return std::unexpected(to_error(value.error()).context("终端认证进程启动时间无效"));
  return static_cast<unsigned long long>(*value);
}

core::Result<std::optional<TerminalAgent>> start_terminal_agent(const TunHost& host) {
  if (!::isatty(STDIN_FILENO)) return std::optional<TerminalAgent>();
  const std::string program = host.pkttyagent();
  if (!regular_file(program)) return core::fail("缺少 pkttyagent，请安装 polkit 的终端认证代理");

  auto stat = to_result(trust::read_small_file("/proc/self/stat"));
  if (!stat) return std::unexpected(std::move(stat.error()));
  auto start_time = process_start_time(*stat);
  if (!start_time) return std::unexpected(std::move(start_time.error()));
  const std::string identity = fmt::format("{},{}", ::getpid(), *start_time);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return std::unexpected(core::Error::from_errno(errno));
  trust::OwnedFd mine(ends[0]);
  trust::OwnedFd agents(ends[1]);
  const auto limit = host.agent_registration;
  struct timeval timeout {};
  timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(mine.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
    return std::unexpected(core::Error::from_errno(errno));

  auto loop = std::make_unique<boost::asio::io_context>();
  SpawnOptions options;
  options.program = program;
  options.args = {"--process", identity, "--notify-fd", "1"};
  options.stdout_fd = agents.get();
  options.parent_death_signal = SIGTERM;
  auto child = ChildProcess::spawn(loop->get_executor(), options);
  if (!child)
    return std::unexpected(std::move(child.error()).context("无法启动 polkit 终端认证代理"));
  TerminalAgent agent{std::move(loop), std::move(*child)};
  agents = trust::OwnedFd();

  char byte = 0;
  ssize_t got;
  do {
    got = ::recv(mine.get(), &byte, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT)
      return fail_and_stop(agent,
                           core::Error("等待 polkit 终端认证代理注册超时，尚未请求 TUN 授权"));
    return fail_and_stop(agent,
                         core::Error::from_errno(err).context("无法读取 polkit 终端认证代理状态"));
  }
  if (got > 0) return fail_and_stop(agent, core::Error("polkit 终端认证代理返回了无效的就绪信号"));
  // An agent that gave up closes its end by exiting, a moment before it can
  // be reaped: a short look tells the two apart, so that pkexec never runs
  // beside an agent that is already gone.
  const auto settle = std::chrono::steady_clock::now() + kExitSettle;
  for (;;) {
    auto ended = agent.process.try_wait();
    if (!ended) return fail_and_stop(agent, std::move(ended.error()));
    if (*ended)
      return fail_and_stop(agent,
                           core::Error("polkit 终端认证代理注册失败，请检查终端和系统授权服务"));
    if (std::chrono::steady_clock::now() >= settle) break;
    std::this_thread::sleep_for(kPoll);
  }
  return std::optional<TerminalAgent>(std::move(agent));
}

void stop_terminal_agent(TerminalAgent& agent) {
  if (!agent.process.valid()) return;
  auto ended = agent.process.try_wait();
  if (ended && *ended) return;
  (void)agent.process.send_signal(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    ended = agent.process.try_wait();
    if (!ended || *ended) return;
    std::this_thread::sleep_for(kPoll);
  }
  (void)agent.process.kill_and_wait();
}

}  // namespace vantrell::runtime
