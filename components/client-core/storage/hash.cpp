#include "client-core/storage/hash.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::core {

namespace {

constexpr std::size_t kHashBufferSize = 64 * 1024;

[[noreturn]] void digest_failed() {
  // EVP_sha256 is always present in OpenSSL 3's default provider; failing
  // here means the library itself is broken.
  std::fputs("SHA-256 is unavailable in the crypto library\n", stderr);
  std::abort();
}

std::string to_hex(const unsigned char* data, unsigned int len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xf];
  }
  return out;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) digest_failed();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &len) != 1) digest_failed();
  return to_hex(digest.data(), len);
}

std::string sha256_hex(std::string_view bytes) {
  // Fetched once: the implicit fetch behind EVP_sha256() costs more than
  // hashing a short text, and rule ids hash every rule of a subscription.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!sha256) digest_failed();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, sha256, nullptr) != 1) {
    digest_failed();
  }
  return to_hex(digest.data(), len);
}

Result<FileDigest> hash_file(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(Error::from_errno(errno));

  Sha256 hasher;
  std::vector<char> buffer(kHashBufferSize);
  FileDigest out;
  for (;;) {
    ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    out.size += static_cast<std::uint64_t>(n);
  }
  out.sha256 = hasher.finish_hex();
  return out;
}

}  // namespace vantrell::core
