#include "dns_helper.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "client-runtime/trust/status_text.hpp"
#include "ip_json.hpp"
#include "system_tool.hpp"

namespace vantrell::launcher {

namespace trust = runtime::trust;

namespace {

constexpr char kNotAllowed[] = "仅允许 TUN DNS 设置与撤销";
constexpr std::size_t kMaxServers = 16;

bool is_address(const std::string& text) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// Decodes one UTF-8 sequence at `at`; false for a malformed one.
bool next_code_point(std::string_view text, std::size_t& at, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  int extra;
  char32_t cp;
  if (lead < 0x80) {
    extra = 0;
    cp = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return false;
  }
  if (at + static_cast<std::size_t>(extra) >= text.size()) return false;
  for (int i = 1; i <= extra; ++i) {
    unsigned char b = byte(at + static_cast<std::size_t>(i));
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return false;
  at += static_cast<std::size_t>(extra) + 1;
  out = cp;
  return true;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool request_matches_table(const std::vector<std::string>& args) {
  const std::string& verb = args[0];
  if (verb == "dns") {
    if (args.size() < 3 || args.size() > 2 + kMaxServers) return false;
    for (std::size_t i = 2; i < args.size(); ++i)
      if (!is_address(args[i])) return false;
    return true;
  }
  if (verb == "domain") return args.size() == 3 && args[2] == "~.";
  if (verb == "default-route") return args.size() == 3 && args[2] == "true";
  if (verb == "revert") return args.size() == 2;
  return false;
}

bool same_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Checked<std::string_view> status_value(std::string_view status, std::string_view key) {
  auto rest = trust::status_line_rest(status, key);
  if (!rest) return trust::refuse("无法核验内核进程");
  return *rest;
}

}  // namespace

bool valid_interface_name(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  if (name.starts_with('-') || name == "." || name == "..") return false;
  std::size_t at = 0;
  while (at < name.size()) {
    char32_t c;
    if (!next_code_point(name, at, c)) return false;
    if (c == U'/' || c == U':' || c == 0 || is_white_space(c)) return false;
  }
  return true;
}

Checked<void> check_dns_request(const std::vector<std::string>& args) {
  if (args.size() < 2) return trust::refuse("DNS 请求参数不完整");
  if (!valid_interface_name(args[1])) return trust::refuse("TUN 网卡名称无效");
  if (!request_matches_table(args)) return trust::refuse(kNotAllowed);
  return {};
}

Checked<void> check_core_status(std::string_view status, uid_t real_uid) {
  auto uids = status_value(status, "Uid:");
  if (!uids) return std::unexpected(uids.error());
  std::size_t count = 0;
  bool all_equal = true;
  std::string_view rest = *uids;
  for (;;) {
    rest = trust::trim_space(rest);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t')
      ++end;
    auto uid = trust::parse_unsigned(rest.substr(0, end), 10, 32);
    if (!uid) return std::unexpected(uid.error());
    ++count;
    if (*uid != real_uid) all_equal = false;
    rest.remove_prefix(end);
  }
  if (count != 4 || !all_equal) return trust::refuse("DNS 请求必须来自同一普通用户的内核");
  for (std::string_view key : {"CapEff:", "CapAmb:"}) {
    auto text = status_value(status, key);
    if (!text) return std::unexpected(text.error());
    auto set = trust::parse_unsigned(trust::trim_space(*text), 16);
    if (!set) return std::unexpected(set.error());
    if (!trust::holds_tun_capabilities(*set)) return trust::refuse("内核尚未完成 TUN 授权");
  }
  return {};
}

Checked<bool> link_is_tun(std::string_view ip_output) {
  auto document = parse_json(ip_output);
  if (!document) return std::unexpected(document.error());
  const JsonNode* link = document->at(0);
  const JsonNode* info = link ? link->member("linkinfo") : nullptr;
  const JsonNode* kind = info ? info->member("info_kind") : nullptr;
  return kind && kind->type == JsonNode::Type::string && kind->text == "tun";
}

Checked<OwnedFd> open_parent_process(pid_t pid) {
  if (pid < 2) return trust::refuse("内核父进程无效");
  OwnedFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd.valid()) return trust::refuse("内核进程已退出");
  return fd;
}

Checked<void> run_dns_helper(const std::vector<std::string>& args, const InstallTree& tree) {
  if (auto request = check_dns_request(args); !request) return request;
  const std::string& iface = args[1];

  auto self = trust::own_executable();
  if (!self) return std::unexpected(self.error());
  if (!trust::same_path(*self, tree.path(trust::kDnsHelperPath)))
    return trust::refuse("DNS 助手安装路径无效");
  const uid_t real_uid = ::getuid();
  if (real_uid == 0 || ::geteuid() != 0) return trust::refuse("DNS 助手需要一次 TUN 授权");

  auto resources = trust::open_resources_dir(tree);
  if (!resources) return std::unexpected(resources.error());
  auto core = trust::open_trusted(resources->get(), "mihomo", trust::Kind::file);
  if (!core) return std::unexpected(core.error());

  // The parent is pinned (its pidfd and its /proc entry) so that a core that
  // exits while we work, and a process that reuses its id, are told apart.
  const pid_t parent = ::getppid();
  auto parent_handle = open_parent_process(parent);
  if (!parent_handle) return std::unexpected(parent_handle.error());
  const std::string proc_dir = "/proc/" + std::to_string(parent);
  OwnedFd pinned(::open(proc_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!pinned.valid()) return std::unexpected(trust::system_failure(errno));

  OwnedFd parent_exe(::openat(pinned.get(), "exe", O_RDONLY | O_CLOEXEC));
  if (!parent_exe.valid() || !same_file(parent_exe.get(), core->get()))
    return trust::refuse("DNS 请求不是已安装的 mihomo 发出");

  auto status = trust::read_small_file_at(pinned.get(), "status");
  if (!status) return std::unexpected(status.error());
  if (auto checked = check_core_status(*status, real_uid); !checked) return checked;
  if (::getppid() != parent) return trust::refuse("内核父进程已改变");

  auto ip = system_tool_command(tree, "ip");
  if (!ip) return std::unexpected(ip.error());
  auto shown = run_system_tool(*ip, {"-json", "-details", "link", "show", "dev", iface});
  if (!shown) return std::unexpected(shown.error());
  if (!shown->success) return trust::refuse("TUN 网卡不存在");
  auto tun = link_is_tun(shown->output);
  if (!tun) return std::unexpected(tun.error());
  if (!*tun) return trust::refuse("DNS 助手只能操作 TUN 网卡");
  if (::getppid() != parent) return trust::refuse("内核父进程已退出");

  if (::setresuid(0, 0, 0) != 0)
    return std::unexpected(trust::with_message(trust::system_failure(errno), "无法准备 DNS 授权"));
  auto resolvectl = system_tool_command(tree, "resolvectl");
  if (!resolvectl) return std::unexpected(resolvectl.error());
  return std::unexpected(
      trust::with_message(exec_system_tool(*resolvectl, args), "无法执行 TUN DNS 操作"));
}

}  // namespace vantrell::launcher
