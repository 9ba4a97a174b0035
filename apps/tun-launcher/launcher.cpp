#include "launcher.hpp"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "client-runtime/trust/status_text.hpp"
#include "dns_helper.hpp"

namespace vantrell::launcher {

namespace trust = runtime::trust;
using trust::Failure;

namespace {

std::unexpected<Failure> system_refusal(int err, const char* message) {
  return std::unexpected(trust::with_message(trust::system_failure(err), message));
}

// Effective, permitted and inheritable become exactly the two network
// capabilities; then they are the only ambient ones.
Checked<void> hand_on_tun_capabilities() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[2]{};
  data[0].effective = data[0].permitted = data[0].inheritable =
      static_cast<__u32>(trust::kTunCapabilities);
  if (::capset(&header, data) != 0) return system_refusal(errno, "无法设置可继承的网络权限");
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
    return system_refusal(errno, "无法清理 ambient 权限");
  for (int capability : {trust::kCapNetAdmin, trust::kCapNetRaw}) {
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0)
      return system_refusal(errno, "无法继承 TUN 网络权限");
  }
  return {};
}

}  // namespace

std::string core_search_path(const InstallTree& tree) {
  return tree.path("/opt/vantrell/libexec") + ":/usr/sbin:/usr/bin:/sbin:/bin";
}

int exec_with_environment(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), envp.data());
  return errno;
}

Checked<void> run_launcher(const std::vector<std::string>& args, const InstallTree& tree) {
  if (::geteuid() == 0) return trust::refuse("内核启动器不能以 root 运行");
  auto self = trust::own_executable();
  if (!self) return std::unexpected(self.error());
  if (!trust::same_path(*self, tree.path(trust::kLauncherPath)))
    return trust::refuse("请使用 DEB 安装的内核启动器");

  auto resources = trust::open_resources_dir(tree);
  if (!resources) return std::unexpected(resources.error());
  auto core = trust::open_trusted(resources->get(), "mihomo", trust::Kind::file);
  if (!core) return std::unexpected(core.error());

  auto status = trust::read_small_file("/proc/self/status");
  if (!status) return std::unexpected(status.error());
  auto permitted_text = trust::status_line_rest(*status, "CapPrm:");
  if (!permitted_text) return trust::refuse("无法读取启动器网络权限");
  auto permitted = trust::parse_unsigned(trust::trim_space(*permitted_text), 16);
  if (!permitted) return std::unexpected(permitted.error());

  if (trust::holds_tun_capabilities(*permitted)) {
    // A core that still carries capabilities of an older authorisation
    // must not run beside the launcher's.
    errno = 0;
    if (::fgetxattr(core->get(), trust::kCapabilityAttribute, nullptr, 0) >= 0 || errno != ENODATA)
      return trust::refuse("旧内核权限尚未迁移，请重新授权 TUN");
    if (auto handed = hand_on_tun_capabilities(); !handed) return handed;
  }

  const std::string program = tree.path(trust::kCorePath);
  int err = exec_with_environment(program, args, {"PATH=" + core_search_path(tree)});
  return system_refusal(err, "无法启动已安装的 mihomo 内核");
}

void print_failure(const Failure& failure) {
  std::string line = failure.text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int launcher_main(int argc, char** argv, const InstallTree& tree) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  auto self = trust::own_executable();
  const bool dns_helper = self && trust::same_path(*self, tree.path(trust::kDnsHelperPath));
  Checked<void> outcome = dns_helper ? run_dns_helper(args, tree) : run_launcher(args, tree);
  if (outcome) return 0;
  print_failure(outcome.error());
  return 1;
}

}  // namespace vantrell::launcher
