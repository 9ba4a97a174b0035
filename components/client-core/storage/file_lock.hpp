#pragma once

// Exclusive, non-blocking advisory locks on files of the data directory (BSD
// flock semantics, bound to the open file). Each acquisition opens the lock
// file anew, so a second lock on the same file is refused even inside the
// process that holds the first. The lock lasts as long as its handle; the
// operating system releases it when the process dies. Lock files are created
// when missing and never truncated, written or deleted.

#include <filesystem>
#include <string>

#include "client-core/error/error.hpp"
#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::core {

class FileLock {
 public:
  FileLock() = default;

  bool held() const { return file_.valid(); }
  // Closes the file and so releases the lock.
  void release() { file_.reset(); }

 private:
  friend Result<FileLock> acquire_file_lock(const std::filesystem::path& path,
                                            std::string held_message);
  explicit FileLock(FileDescriptor file) : file_(std::move(file)) {}

  FileDescriptor file_;
};

// Takes the exclusive lock of the open file `fd` without waiting: 0, or the
// errno of the refusal (EWOULDBLOCK while another open file holds it).
int try_lock_exclusive(int fd);

// Opens `path` (read and write, created with mode 0666 before the umask, not
// truncated) and takes the exclusive lock without waiting. An open failure is
// the system error itself; a refused lock fails with `held_message`.
Result<FileLock> acquire_file_lock(const std::filesystem::path& path, std::string held_message);

// `instance.lock`: one process works on a data directory at a time.
// Refusal: "已有客户端使用这个数据目录，请关闭另一个实例".
Result<FileLock> acquire_instance_lock(const std::filesystem::path& data_dir);

// `protection-transition.lock`: Claude protection, start at login and the
// global override are switched by one caller at a time.
// Refusal: "Claude 保护或登录自启动正在切换，请稍后重试".
Result<FileLock> acquire_protection_transition_lock(const std::filesystem::path& data_dir);

}  // namespace vantrell::core
