#pragma once

// File primitives of the data directory. Files there are written only through
// write_file_atomic: a temporary file beside the target, synced, then renamed
// over it, so readers see the old or the new content, never a mix. Whole-file
// reads are capped so that an oversized or growing file cannot exhaust memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::core {

// A temporary file ".tmpXXXXXX" (six random characters from A-Z, a-z, 0-9),
// created exclusively with mode 0600 and open for reading and writing. It is
// deleted when the handle is dropped unless persist_temp_file() renamed it.
class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates the file in `dir` (which must exist); a taken name is retried
  // with a new random name. Failure: the system error itself.
  static Result<TempFile> create_in(const std::filesystem::path& dir);

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // Writes every byte; failure: the system error itself.
  Result<void> write_all(std::string_view bytes);
  // fsync of data and metadata; failure: the system error itself.
  Result<void> sync();

  // Closes and deletes the file now.
  void discard();

 private:
  friend Result<void> persist_temp_file(TempFile file, const std::filesystem::path& target);
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  FileDescriptor fd_;
  std::filesystem::path path_;
};

// `count` characters drawn evenly from A-Z, a-z and 0-9 by the cryptographic
// random source: the random part of the names of our temporary files and
// directories.
std::string random_name_chars(std::size_t count);

// Renames the temporary file over `target`, replacing an existing file in one
// step. On failure the temporary file is deleted and the error is
// "保存文件失败：" + target, with the system error as cause.
Result<void> persist_temp_file(TempFile file, const std::filesystem::path& target);

// Writes `bytes` to `path` atomically; the file ends up with mode 0600 whatever
// mode an older file had. Missing parent directories are created (mode 0700,
// see create_private_directories). After a failure the target is unchanged
// and no temporary file remains. The directory is not synced after the rename.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates `dir` and its missing parents with mode 0700, whatever the umask:
// what the data directory holds (the controller secret, node credentials) is
// for its owner alone, and a directory others may write to would let them
// rename their own file over one of ours. Directories that exist are left as
// they are. Failure: the system error itself.
Result<void> create_private_directories(const std::filesystem::path& dir);

// Reads a whole file of at most `limit` bytes. Never reads more than
// limit + 1 bytes. Errors: "配置文件无法读取：" + path (open failed, system
// error as cause); the system error itself for a failed stat or read; the size
// message ("配置超过 N KiB 限制" below 1 MiB, "配置超过 N MiB 限制" otherwise)
// when the file is or grows larger than the limit.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);

// As read_file_limited, from a file the caller has opened (and closes): the
// system error itself for a failed stat or read, the size message beyond
// `limit`. Reads from the file's current offset.
Result<std::string> read_fd_limited(int fd, std::uint64_t limit);

// Reads from a file the caller has opened (and closes), from its current
// offset, until its end or until `cap` bytes are read, whichever comes
// first; `expected` is how many bytes the caller expects (room is made for
// them). Failure: the system error itself. The caller tells a file that is
// too large by the size of the result.
Result<std::string> read_fd_up_to(int fd, std::uint64_t cap, std::uint64_t expected = 0);

inline constexpr std::uint64_t kTenMiB = 10ull * 1024 * 1024;
inline constexpr std::uint64_t kSixteenMiB = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kSixtyFourMiB = 64ull * 1024 * 1024;

// Profile YAML files and the built-in default profile.
Result<std::string> read_file_up_to_10mib(const std::filesystem::path& path);
// runtime/config.yaml.
Result<std::string> read_file_up_to_64mib(const std::filesystem::path& path);

// The message of a read that exceeded `limit`; it names the limit, not the
// size of the file.
std::string size_limit_message(std::uint64_t limit);

}  // namespace vantrell::core
