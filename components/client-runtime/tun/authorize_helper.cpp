#include "client-runtime/tun/authorize_helper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "client-core/codec/json.hpp"
#include "client-core/storage/hash.hpp"
#include "client-runtime/trust/status_text.hpp"
#include "client-runtime/tun/capability_checks.hpp"

namespace vantrell::runtime {

namespace {

constexpr char kHelperFlag[] = "--authorize-tun";
constexpr std::size_t kChunk = 65'536;

core::Result<void> read_chunks(int fd, const std::function<void(std::string_view)>& sink) {
  std::string buffer(kChunk, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::Error::from_errno(errno));
    }
    if (n == 0) return {};
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

core::Result<std::string> recorded_digest(int record_fd) {
  std::string text;
  if (auto read = read_chunks(record_fd, [&](std::string_view part) { text += part; }); !read)
    return std::unexpected(std::move(read.error()));
  auto record = core::parse_json_value(text);
  if (!record) return core::fail(record.error().text());
  const core::JsonValue* digest = record->find("exe_sha256");
  if (!digest || !digest->is_string()) return core::fail("内核校验记录缺失");
  return std::string(digest->as_string());
}

core::Result<std::string> core_digest(int core_fd) {
  core::Sha256 hash;
  if (auto read = read_chunks(core_fd, [&](std::string_view part) { hash.update(part); }); !read)
    return std::unexpected(std::move(read.error()));
  return hash.finish_hex();
}

core::Result<void> authorize(const TunHost& host) {
  if (host.effective_uid() != 0) return core::fail("TUN 授权助手需要管理员权限");
  auto self = host.own_executable();
  if (!self) return std::unexpected(std::move(self.error()));
  if (!trust::same_path(*self, host.tree.path(trust::kDesktopProgramPath)))
    return core::fail("请使用 DEB 安装的授权助手");

  auto resources = to_result(trust::open_resources_dir(host.tree));
  if (!resources) return std::unexpected(std::move(resources.error()));
  auto core_file = to_result(trust::open_trusted(resources->get(), "mihomo", trust::Kind::file));
  if (!core_file) return std::unexpected(std::move(core_file.error()));
  auto record = to_result(trust::open_trusted(resources->get(), "core.json", trust::Kind::file));
  if (!record) return std::unexpected(std::move(record.error()));

  auto recorded = recorded_digest(record->get());
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  auto actual = core_digest(core_file->get());
  if (!actual) return std::unexpected(std::move(actual.error()));
  if (*actual != *recorded) return core::fail("内核文件校验失败，请重新安装");

  auto launcher = open_launcher_file(host);
  if (!launcher) return std::unexpected(std::move(launcher.error()));

  // The changes, in this order; none is undone when a later one fails, and
  // each is harmless to repeat.
  if (::fremovexattr(core_file->get(), trust::kCapabilityAttribute) != 0 && errno != ENODATA)
    return std::unexpected(core::Error::from_errno(errno).context("无法迁移旧内核网络权限"));
  if (::fsetxattr(launcher->get(), trust::kCapabilityAttribute, trust::kTunCapabilityRecord.data(),
                  trust::kTunCapabilityRecord.size(), 0) != 0)
    return std::unexpected(core::Error::from_errno(errno).context(
        "无法设置内核启动器网络权限，请检查文件系统是否支持 capabilities"));
  auto helper = to_result(trust::open_dns_helper_file(host.tree));
  if (!helper) return std::unexpected(std::move(helper.error()));
  if (::fchmod(helper->get(), 04755) != 0)
    return std::unexpected(core::Error::from_errno(errno).context("无法启用专用 TUN DNS 助手"));
  return {};
}

}  // namespace

std::optional<core::Result<void>> run_authorize_tun(const std::vector<std::string>& args,
                                                    const TunHost& host) {
  if (std::find(args.begin(), args.end(), kHelperFlag) == args.end()) return std::nullopt;
  if (args.size() != 1) return core::fail("TUN 授权助手不接受其他参数");
  return authorize(host);
}

HelperMode authorize_tun_helper(const std::vector<std::string>& args) {
  return authorize_tun_helper(args, TunHost{});
}

HelperMode authorize_tun_helper(const std::vector<std::string>& args, const TunHost& host) {
  auto outcome = run_authorize_tun(args, host);
  if (!outcome) return HelperMode::not_this_mode;
  if (*outcome) return HelperMode::done;
  std::string line = outcome->error().chain_text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace vantrell::runtime
