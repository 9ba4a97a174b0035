#pragma once

// SHA-256 of files and byte strings, rendered as 64 lower-case hexadecimal
// characters. Revisions of shared documents and the digests of downloaded
// files use this form.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core {

struct FileDigest {
  std::string sha256;      // 64 lower-case hexadecimal characters
  std::uint64_t size = 0;  // bytes read

  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

// An incremental SHA-256 digest: feed bytes with update(), then take the
// hexadecimal digest once with finish_hex().
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Hashes a file of any size in constant memory (one 64 KiB buffer). Open and
// read failures are the system error itself.
Result<FileDigest> hash_file(const std::filesystem::path& path);

std::string sha256_hex(std::string_view bytes);

}  // namespace vantrell::core
