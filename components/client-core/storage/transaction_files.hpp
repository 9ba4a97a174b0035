#pragma once

// The file operations of the configuration transaction, behind one small
// interface. The transaction and its start-up recovery touch the disk only
// through it, so a test can make any single operation fail, or stop the
// process at it, and look at what the next start finds. The real
// implementation works on the local file system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::core {

enum class FileKind : std::uint8_t { regular, other };

// Every failure is the system error itself unless a function says otherwise.
class TransactionFiles {
 public:
  virtual ~TransactionFiles() = default;

  // The kind of `path`, following symbolic links; none when it does not exist.
  virtual Result<std::optional<FileKind>> status(const std::filesystem::path& path) = 0;
  // Creates `dir` and its missing parents (create_private_directories).
  virtual Result<void> create_directories(const std::filesystem::path& dir) = 0;
  // Creates a new directory in `parent` named `prefix` followed by six random
  // characters from A-Z, a-z and 0-9, exclusively, with mode 0700.
  virtual Result<std::filesystem::path> create_private_directory(
      const std::filesystem::path& parent, std::string_view prefix) = 0;
  // Copies the content of `source` into `dest` (created or truncated, mode
  // 0600) and flushes it to the device.
  virtual Result<void> copy_private_file(const std::filesystem::path& source,
                                         const std::filesystem::path& dest) = 0;
  // Writes `bytes` to `dest` (created or truncated, mode 0600) and flushes it.
  virtual Result<void> write_private_file(const std::filesystem::path& dest,
                                          std::string_view bytes) = 0;
  // write_file_atomic, with its messages.
  virtual Result<void> write_file_atomic(const std::filesystem::path& path,
                                         std::string_view bytes) = 0;
  // A new temporary file in `dir` holding a flushed copy of `source`.
  virtual Result<TempFile> copy_to_temp_file(const std::filesystem::path& source,
                                             const std::filesystem::path& dir) = 0;
  // persist_temp_file, with its message.
  virtual Result<void> persist_temp_file(TempFile file, const std::filesystem::path& target) = 0;
  // Deletes a file; false when there was none.
  virtual Result<bool> remove_file(const std::filesystem::path& path) = 0;
  // Flushes a directory, so that renames and deletions in it survive a
  // power cut.
  virtual Result<void> sync_directory(const std::filesystem::path& dir) = 0;
  // Deletes a directory with everything in it.
  virtual Result<void> remove_tree(const std::filesystem::path& dir) = 0;
  // Opens a file for reading; none when it does not exist.
  virtual Result<std::optional<FileDescriptor>> open_for_reading(
      const std::filesystem::path& path) = 0;
  // Reads from the start of an open file until its end, but at most `limit` bytes.
  virtual Result<std::string> read_up_to(const FileDescriptor& file, std::size_t limit) = 0;
};

// The implementation on the local file system; one instance, no state.
TransactionFiles& system_transaction_files();

}  // namespace vantrell::core
