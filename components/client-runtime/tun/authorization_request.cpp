#include "client-runtime/tun/authorization_request.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <boost/asio/io_context.hpp>

#include "client-core/text/unicode.hpp"
#include "client-runtime/process/child_process.hpp"
#include "client-runtime/process/output_text.hpp"
#include "client-runtime/trust/status_text.hpp"
#include "client-runtime/tun/capability_checks.hpp"
#include "client-runtime/tun/terminal_agent.hpp"

namespace vantrell::runtime {

namespace {

constexpr std::size_t kFailureChars = 500;
// Only the first 500 characters are shown; the rest is read and dropped so
// that the helper never blocks on a full pipe.
constexpr std::size_t kCaptureLimit = 64 * 1024;

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct HelperRun {
  WaitStatus status;
  std::string error_output;
};

core::Result<HelperRun> run_helper(const TunHost& host, bool terminal) {
  trust::OwnedFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.valid()) return std::unexpected(core::Error::from_errno(errno));
  boost::asio::io_context loop;
  SpawnOptions options;
  options.program = host.pkexec();
  options.args = {"--disable-internal-agent", host.tree.path(trust::kDesktopProgramPath),
                  "--authorize-tun"};
  options.stdout_fd = null_device.get();
  if (!terminal) {
    options.stdin_fd = null_device.get();
    options.pipe_stderr = true;
  }
  options.parent_death_signal = 0;
  auto child = ChildProcess::spawn(loop.get_executor(), options);
  if (!child) return std::unexpected(std::move(child.error()).context("无法启动 TUN 授权助手"));

  HelperRun run;
  if (auto pipe = child->take_stderr()) {
    trust::OwnedFd err(pipe->release());
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(err.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::size_t room = kCaptureLimit - std::min(kCaptureLimit, run.error_output.size());
      run.error_output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  auto status = child->wait_blocking();
  if (!status) return std::unexpected(std::move(status.error()));
  run.status = *status;
  return run;
}

core::Result<void> after_helper(const TunHost& host, bool terminal, const HelperRun& run) {
  if (run.status.code == 127)
    return core::fail(terminal ? "无法获得 TUN 管理员授权，请检查 polkit 服务及终端认证"
                               : "无法获得 TUN 授权，请检查 polkit 与桌面认证代理");
  if (run.status.code == 126) return core::fail("TUN 授权已取消，当前代理模式保持不变");
  if (run.status.code == 0) {
    auto authorized = tun_authorized(host);
    if (!authorized) return std::unexpected(std::move(authorized.error()));
    if (*authorized) return {};
    return core::fail("TUN 授权未生效，请检查安装助手的网络权限与 DNS 助手");
  }
  return core::fail(generic_authorization_failure(run.error_output));
}

core::Result<void> root_request() {
  if (auto device = check_tun_device(); !device) return device;
  auto status = to_result(trust::read_small_file("/proc/self/status"));
  if (!status) return std::unexpected(std::move(status.error()));
  auto root = root_with_tun_capabilities(*status);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root)
    return core::fail("当前 root 进程缺少 TUN 网络权限，请检查容器或服务的 capability 限制");
  return {};
}

}  // namespace

std::string generic_authorization_failure(std::string_view error_output) {
  std::string text = utf8_lossy(error_output);
  // Characters, not bytes: cut after the 500th code point.
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size() && count < kFailureChars) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++count;
  }
  text.resize(std::min(at, text.size()));
  return "TUN 授权失败：" + std::string(core::text::trim_white_space(text));
}

core::Result<void> request_tun_authorization(const std::filesystem::path& core_path, bool terminal,
                                             const TunHost& host) {
  if (host.effective_uid() == 0) return root_request();
  if (!trust::same_path(core_path.string(), host.tree.path(trust::kCorePath)))
    return core::fail("自动 TUN 授权仅支持 DEB 安装的内核，请先安装客户端");
  auto self = host.own_executable();
  if (!self) return std::unexpected(std::move(self.error()));
  if (!trust::same_path(*self, host.tree.path(trust::kDesktopProgramPath)) &&
      !trust::same_path(*self, host.tree.path(trust::kCommandLineProgramPath)))
    return core::fail("请从已安装的客户端请求 TUN 授权");
  // Held until the request ends.
  auto resources = to_result(trust::open_resources_dir(host.tree));
  if (!resources) return std::unexpected(std::move(resources.error()));
  auto authorized = tun_authorized(host);
  if (!authorized) return std::unexpected(std::move(authorized.error()));
  if (*authorized) return {};
  if (!regular_file(host.pkexec())) return core::fail("缺少 pkexec，请安装 pkexec 后重新开启 TUN");

  std::optional<TerminalAgent> agent;
  if (terminal) {
    auto started = start_terminal_agent(host);
    if (!started) return std::unexpected(std::move(started.error()));
    agent = std::move(*started);
  }
  auto run = run_helper(host, terminal);
  core::Result<void> outcome =
      run ? after_helper(host, terminal, *run) : core::Result<void>(std::unexpected(run.error()));
  if (agent) stop_terminal_agent(*agent);
  return outcome;
}

}  // namespace vantrell::runtime
