#include "desktop-protocol/framing/frame_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrell::protocol {

namespace {

std::unexpected<ProtocolError> io_error(int error) {
  return protocol_error(ProtocolErrorKind::io, std::strerror(error));
}

// Reads exactly `size` bytes; an end of input first is stream_ended.
ProtocolResult<void> read_exact(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return protocol_error(ProtocolErrorKind::stream_ended);
    } else if (errno != EINTR) {
      return io_error(errno);
    }
  }
  return {};
}

ProtocolResult<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return io_error(errno);
    }
  }
  return {};
}

}  // namespace

std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint32_t payload_size) {
  return {static_cast<std::uint8_t>(payload_size), static_cast<std::uint8_t>(payload_size >> 8),
          static_cast<std::uint8_t>(payload_size >> 16),
          static_cast<std::uint8_t>(payload_size >> 24)};
}

std::uint32_t frame_length(std::span<const std::uint8_t, kFrameHeaderSize> header) {
  return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
         static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

ProtocolResult<std::optional<Bytes>> read_desktop_frame(int fd) {
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  for (;;) {
    const ssize_t n = ::read(fd, header.data(), 1);
    if (n == 1) break;
    if (n == 0) return std::optional<Bytes>();
    if (errno != EINTR) return io_error(errno);
  }
  if (auto rest = read_exact(fd, header.data() + 1, kFrameHeaderSize - 1); !rest) {
    return std::unexpected(rest.error());
  }
  const std::uint32_t length = frame_length(header);
  if (length > DESKTOP_FRAME_LIMIT) return protocol_error(ProtocolErrorKind::frame_too_large);
  Bytes payload(length);
  if (auto body = read_exact(fd, payload.data(), payload.size()); !body) {
    return std::unexpected(body.error());
  }
  return std::optional<Bytes>(std::move(payload));
}

ProtocolResult<void> write_desktop_frame(int fd, std::span<const std::uint8_t> payload) {
  if (payload.size() > DESKTOP_FRAME_LIMIT) {
    return protocol_error(ProtocolErrorKind::frame_too_large);
  }
  const auto header = frame_header(static_cast<std::uint32_t>(payload.size()));
  if (auto r = write_all(fd, header.data(), header.size()); !r) return r;
  return write_all(fd, payload.data(), payload.size());
}

}  // namespace vantrell::protocol
