#pragma once

// Frames of the desktop pipe: a 4-byte little-endian payload length, then the
// payload (one encoded message). No magic, version or checksum; the limit is
// DESKTOP_FRAME_LIMIT in both directions.
//
// The blocking reader and writer here are the UI process's (it reads standard
// input and writes standard output on threads of its own); the desktop
// program's asynchronous tasks are in host_pipe/.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "desktop-protocol/codec/protocol_error.hpp"

namespace vantrell::protocol {

inline constexpr std::size_t kFrameHeaderSize = 4;

std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint32_t payload_size);
std::uint32_t frame_length(std::span<const std::uint8_t, kFrameHeaderSize> header);

// Reads one frame from a blocking descriptor. The first length byte is read on
// its own so that an end of input before a frame is a clean end (none); an end
// inside a frame is stream_ended. A length over the limit is refused before any
// payload byte is read or any buffer allocated. Reads interrupted by a signal
// are repeated.
ProtocolResult<std::optional<Bytes>> read_desktop_frame(int fd);

// Writes one frame (length, then payload) to a blocking descriptor. A payload
// over the limit is refused before anything is written. The descriptor has no
// buffer of ours, so the frame is flushed when this returns.
ProtocolResult<void> write_desktop_frame(int fd, std::span<const std::uint8_t> payload);

}  // namespace vantrell::protocol
