#include "client-core/storage/transaction_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace vantrell::core {

namespace {

namespace fs = std::filesystem;

std::unexpected<Error> system_error(int err) {
  return std::unexpected(Error::from_errno(err));
}

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr int kNameAttempts = 100;

// Reads `fd` to its end in chunks, handing each chunk to `sink`.
template <class Sink>
Result<void> copy_from(int fd, Sink&& sink) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) return {};
    if (auto written = sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
      return written;
  }
}

// Opens `dest` for a private copy: created or truncated, never through a
// symbolic link, mode 0600 whatever the umask left.
Result<FileDescriptor> open_private(const fs::path& dest) {
  FileDescriptor fd(
      ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return system_error(errno);
  if (::fchmod(fd.get(), 0600) != 0) return system_error(errno);
  return fd;
}

Result<void> sync_fd(int fd) {
  if (::fsync(fd) != 0) return system_error(errno);
  return {};
}

class SystemTransactionFiles final : public TransactionFiles {
 public:
  Result<std::optional<FileKind>> status(const fs::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return std::optional<FileKind>();
      return system_error(errno);
    }
    return std::optional<FileKind>(S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other);
  }

  Result<void> create_directories(const fs::path& dir) override {
    return create_private_directories(dir);
  }

  Result<fs::path> create_private_directory(const fs::path& parent,
                                            std::string_view prefix) override {
    // A new name each time one is taken: the directory is ours alone.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      fs::path dir = parent / (std::string(prefix) + random_name_chars(6));
      if (::mkdir(dir.c_str(), 0700) == 0) {
        if (::chmod(dir.c_str(), 0700) != 0) return system_error(errno);
        return dir;
      }
      if (errno != EEXIST) return system_error(errno);
    }
    return system_error(EEXIST);
  }

  Result<void> copy_private_file(const fs::path& source, const fs::path& dest) override {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return system_error(errno);
    auto out = open_private(dest);
    if (!out) return std::unexpected(std::move(out.error()));
    const int out_fd = out->get();
    if (auto copied =
            copy_from(in.get(), [&](std::string_view chunk) { return write_all(out_fd, chunk); });
        !copied)
      return copied;
    return sync_fd(out_fd);
  }

  Result<void> write_private_file(const fs::path& dest, std::string_view bytes) override {
    auto out = open_private(dest);
    if (!out) return std::unexpected(std::move(out.error()));
    if (auto written = write_all(out->get(), bytes); !written) return written;
    return sync_fd(out->get());
  }

  Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) override {
    return core::write_file_atomic(path, bytes);
  }

  Result<TempFile> copy_to_temp_file(const fs::path& source, const fs::path& dir) override {
    auto temp = TempFile::create_in(dir);
    if (!temp) return temp;
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // Each failure below drops `temp`, which deletes the temporary file.
    if (in.get() < 0) return system_error(errno);
    if (auto copied =
            copy_from(in.get(), [&](std::string_view chunk) { return temp->write_all(chunk); });
        !copied)
      return std::unexpected(std::move(copied.error()));
    if (auto synced = temp->sync(); !synced) return std::unexpected(std::move(synced.error()));
    return temp;
  }

  Result<void> persist_temp_file(TempFile file, const fs::path& target) override {
    return core::persist_temp_file(std::move(file), target);
  }

  Result<bool> remove_file(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) return false;
      return system_error(errno);
    }
    return true;
  }

  Result<void> sync_directory(const fs::path& dir) override {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return system_error(errno);
    return sync_fd(fd.get());
  }

  Result<void> remove_tree(const fs::path& dir) override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) return std::unexpected(Error::from_error_code(ec));
    return {};
  }

  Result<std::optional<FileDescriptor>> open_for_reading(const fs::path& path) override {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return std::optional<FileDescriptor>();
      return system_error(errno);
    }
    return std::optional<FileDescriptor>(std::move(fd));
  }

  Result<std::string> read_up_to(const FileDescriptor& file, std::size_t limit) override {
    std::string out;
    while (out.size() < limit) {
      const std::size_t have = out.size();
      const std::size_t want = std::min(kCopyChunk, limit - have);
      out.resize(have + want);
      ssize_t n = ::read(file.get(), out.data() + have, want);
      const int err = errno;
      out.resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
      if (n < 0) {
        if (err == EINTR) continue;
        return system_error(err);
      }
      if (n == 0) break;
    }
    return out;
  }
};

}  // namespace

TransactionFiles& system_transaction_files() {
  static SystemTransactionFiles files;
  return files;
}

}  // namespace vantrell::core
