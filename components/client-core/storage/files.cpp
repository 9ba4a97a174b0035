#include "client-core/storage/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "client-core/storage/uuid.hpp"

namespace vantrell::core {

namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempNameAttempts = 1 << 16;

std::unexpected<Error> errno_error(int err) {
  return std::unexpected(Error::from_errno(err));
}

std::unexpected<Error> errno_error(int err, std::string message) {
  return std::unexpected(Error::from_errno(err).context(std::move(message)));
}

}  // namespace

std::string random_name_chars(std::size_t count) {
  // 248 = 4 * 62: bytes from 248 on are drawn again, so that every
  // character is equally likely.
  constexpr std::uint8_t kEvenLimit = 248;
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    std::array<std::uint8_t, 16> random{};
    secure_random_bytes(random);
    for (std::uint8_t b : random) {
      if (b < kEvenLimit && out.size() < count) out += kNameAlphabet[b % kNameAlphabet.size()];
    }
  }
  return out;
}

// --- TempFile -------------------------------------------------------------------

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() {
  discard();
}

Result<TempFile> TempFile::create_in(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::filesystem::path candidate = dir / (".tmp" + random_name_chars(6));
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, std::move(candidate));
    if (errno == EEXIST) continue;
    return errno_error(errno);
  }
  return errno_error(EEXIST);
}

Result<void> TempFile::write_all(std::string_view bytes) {
  return core::write_all(fd_.get(), bytes);
}

Result<void> TempFile::sync() {
  if (::fsync(fd_.get()) != 0) return errno_error(errno);
  return {};
}

void TempFile::discard() {
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Result<void> persist_temp_file(TempFile file, const std::filesystem::path& target) {
  if (::rename(file.path_.c_str(), target.c_str()) != 0) {
    int err = errno;
    file.discard();
    return errno_error(err, "保存文件失败：" + target.string());
  }
  // The name now belongs to the target: only close the descriptor.
  file.fd_.reset();
  file.path_.clear();
  return {};
}

// --- atomic write -----------------------------------------------------------------

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (path.empty() || !path.has_filename() || !path.has_relative_path()) {
    return fail("无效文件路径");
  }
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto created = create_private_directories(parent); !created) {
      return std::unexpected(
          std::move(created.error()).context("无法创建文件目录：" + parent.string()));
    }
  }

  auto temp = TempFile::create_in(parent.empty() ? std::filesystem::path(".") : parent);
  if (!temp)
    return std::unexpected(
        std::move(temp.error()).context("无法创建保存临时文件：" + path.string()));

  // Each failure below drops `temp`, which deletes the temporary file.
  if (::fchmod(temp->fd(), 0600) != 0) return errno_error(errno);
  if (auto written = temp->write_all(bytes); !written) {
    return std::unexpected(std::move(written.error()).context("写入文件失败：" + path.string()));
  }
  if (auto synced = temp->sync(); !synced) {
    return std::unexpected(std::move(synced.error()).context("同步文件失败：" + path.string()));
  }
  return persist_temp_file(std::move(*temp), path);
}

Result<void> create_private_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto created = create_private_directories(parent); !created) return created;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // Made meanwhile by someone else, or a trailing "." or "..": fine when
    // it is a directory now.
    if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    return errno_error(err);
  }
  // The umask may have taken the owner's own bits away.
  if (::chmod(dir.c_str(), 0700) != 0) return errno_error(errno);
  return {};
}

// --- limited reads ----------------------------------------------------------------

std::string size_limit_message(std::uint64_t limit) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (limit < kMiB) return fmt::format("配置超过 {} KiB 限制", limit / 1024);
  return fmt::format("配置超过 {} MiB 限制", limit / kMiB);
}

Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return errno_error(errno, "配置文件无法读取：" + path.string());
  return read_fd_limited(file.get(), limit);
}

Result<std::string> read_fd_limited(int fd, std::uint64_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_error(errno);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(size_limit_message(limit));

  // Read at most limit + 1 bytes: one byte more than allowed shows that the
  // file grew past the limit since its size was taken.
  Result<std::string> out = read_fd_up_to(fd, limit + 1, static_cast<std::uint64_t>(st.st_size));
  if (out && out->size() > limit) return fail(size_limit_message(limit));
  return out;
}

Result<std::string> read_fd_up_to(int fd, std::uint64_t cap, std::uint64_t expected) {
  constexpr std::uint64_t kChunk = 64 * 1024;
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(expected + 1, cap)));
  while (out.size() < cap) {
    const std::size_t have = out.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap - have));
    out.resize(have + want);
    ssize_t n = ::read(fd, out.data() + have, want);
    const int err = errno;
    out.resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0) {
      if (err == EINTR) continue;
      return errno_error(err);
    }
    if (n == 0) break;
  }
  return out;
}

Result<std::string> read_file_up_to_10mib(const std::filesystem::path& path) {
  return read_file_limited(path, kTenMiB);
}

Result<std::string> read_file_up_to_64mib(const std::filesystem::path& path) {
  return read_file_limited(path, kSixtyFourMiB);
}

}  // namespace vantrell::core
