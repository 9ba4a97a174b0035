#include "client-core/storage/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vantrell::core {

int try_lock_exclusive(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

Result<FileLock> acquire_file_lock(const std::filesystem::path& path, std::string held_message) {
  FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) return std::unexpected(Error::from_errno(errno));
  if (const int err = try_lock_exclusive(file.get()); err != 0) {
    if (err == EWOULDBLOCK) return fail(std::move(held_message));
    // Any other failure is refused the same way; the system error is kept
    // as the cause for diagnosis.
    return std::unexpected(Error::from_errno(err).context(std::move(held_message)));
  }
  return FileLock(std::move(file));
}

Result<FileLock> acquire_instance_lock(const std::filesystem::path& data_dir) {
  return acquire_file_lock(data_dir / "instance.lock",
                           "已有客户端使用这个数据目录，请关闭另一个实例");
}

Result<FileLock> acquire_protection_transition_lock(const std::filesystem::path& data_dir) {
  return acquire_file_lock(data_dir / "protection-transition.lock",
                           "Claude 保护或登录自启动正在切换，请稍后重试");
}

}  // namespace vantrell::core
