#include "client-runtime/control/endpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/uuid.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;
namespace control = core::control;

namespace {

core::Error json_error(const core::CodecError& error) {
  return core::Error(error.text()).with_payload(error);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

fs::path endpoint_path(const fs::path& data_dir) {
  return data_dir / kEndpointFile;
}

bool is_control_token(std::string_view token) {
  if (token.size() != 64) return false;
  for (char c : token)
    if (!is_hex_digit(c)) return false;
  return true;
}

core::Result<std::optional<control::Endpoint>> read_endpoint(const fs::path& data_dir) {
  const fs::path path = endpoint_path(data_dir);
  // No link is followed, and the open does not wait on a FIFO planted in
  // the record's place: its type is refused below.
  const core::FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    const int err = errno;
    if (err == ENOENT) return std::optional<control::Endpoint>{};
    return std::unexpected(core::Error::from_errno(err));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(core::Error::from_errno(errno));
  if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kEndpointMaxBytes))
    return core::fail(std::string(kEndpointInvalid));
  if ((info.st_mode & 0077) != 0 || info.st_uid != ::geteuid())
    return core::fail(std::string(kEndpointNotPrivate));

  // One byte more than the limit shows a file that grew since its size was
  // taken.
  auto bytes = core::read_fd_up_to(file.get(), kEndpointMaxBytes + 1,
                                   static_cast<std::uint64_t>(info.st_size));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() > kEndpointMaxBytes) return core::fail(std::string(kEndpointTooLarge));

  auto endpoint = core::decode_json<control::Endpoint>(*bytes);
  if (!endpoint) return std::unexpected(json_error(endpoint.error()));
  if (endpoint->protocol != control::CONTROL_PROTOCOL_VERSION || endpoint->port == 0 ||
      !is_control_token(endpoint->token)) {
    return core::fail(std::string(kProtocolIncompatible));
  }
  return std::optional<control::Endpoint>(std::move(*endpoint));
}

std::string new_control_token() {
  std::string token;
  token.reserve(64);
  for (int i = 0; i < 2; ++i) {
    for (char c : core::new_uuid_v4().to_string())
      if (c != '-') token += c;
  }
  return token;
}

core::Result<void> write_endpoint(const fs::path& data_dir, const control::Endpoint& endpoint) {
  std::string text;
  text.reserve(128);
  auto encoded = core::encode_json(endpoint);
  if (!encoded) return std::unexpected(json_error(encoded.error()));
  text += *encoded;
  return core::write_file_atomic(endpoint_path(data_dir), text);
}

void withdraw_endpoint(const fs::path& path, std::string_view token) {
  auto text = core::read_file_limited(path, kEndpointMaxBytes);
  if (!text) return;
  auto endpoint = core::decode_json<control::Endpoint>(*text);
  if (!endpoint || endpoint->token != token) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace vantrell::runtime
