#pragma once

// An open file descriptor and its one owner: closed when dropped, handed on
// by move. Descriptors the program keeps open beyond one call are held by
// one of these; whole writes to a descriptor go through write_all.

#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it from then on.
  int release();
  // Closes the descriptor held (if any) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes the descriptor now and reports the failure of close, the last
  // place where an error of a write can show. Failure: the system error.
  Result<void> close();

 private:
  int fd_ = -1;
};

// Writes every byte of `bytes` to `fd`, going on after partial writes and
// interruptions. Failure: the system error itself.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace vantrell::core
