#include "client-runtime/control/install_handover.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

void write_cancel_marker(const fs::path& directory) {
  const core::FileDescriptor marker(::open(
      (directory / "cancel").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
}

std::optional<core::Outcome> read_install_outcome(const fs::path& directory) {
  auto text = core::read_file_limited(directory / "outcome.json", kInstallOutcomeMaxBytes);
  if (!text) return std::nullopt;
  auto outcome = core::decode_json<core::Outcome>(*text);
  if (!outcome) return std::nullopt;
  return std::move(*outcome);
}

std::optional<core::Outcome> poll_install_outcome(const fs::path& directory,
                                                  std::uint32_t helper_pid) {
  if (auto outcome = read_install_outcome(directory)) return outcome;
  if (helper_pid != 0 && (::kill(static_cast<pid_t>(helper_pid), 0) == 0 || errno == EPERM))
    return std::nullopt;
  return core::Outcome{"更新失败：安装助手意外退出，请检查安全软件", true};
}

}  // namespace vantrell::runtime
