#pragma once

// Reserving the loopback port of the core's controller (and of the direct
// download listener) before the core is started: the port is bound by a
// listening socket that the caller holds until just before the core starts,
// so no other program can take it meanwhile.

#include <cstdint>

#include "client-core/error/error.hpp"
#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::core {

// A TCP listening socket on 127.0.0.1, closed when the object goes.
class TcpListener {
 public:
  TcpListener() = default;
  explicit TcpListener(int fd) : socket_(fd) {}

  bool is_open() const { return socket_.valid(); }
  int fd() const { return socket_.get(); }
  // The port the socket is bound to; a failure is the system error.
  Result<std::uint16_t> local_port() const;
  void close() { socket_.reset(); }
  // Hands the socket to the caller, who then closes it.
  int release() { return socket_.release(); }

 private:
  FileDescriptor socket_;
};

// At most this many system-chosen ports are tried before giving up.
inline constexpr int kPortReservationAttempts = 16;

// Binds `configured` on 127.0.0.1 when it is not 0 and differs from `mixed`;
// a port in use or not allowed to this user is given up silently for a
// system-chosen one, which is never `mixed`. Errors: "无法保留内核控制端口"
// (any other failure of the configured port), "无法自动分配内核控制端口"
// (binding a system-chosen port failed), "无法分配与代理端口不同的内核控制端口"
// (16 system-chosen ports were all the mixed port); each with the system
// error as cause where there is one.
Result<TcpListener> reserve_controller_port(std::uint16_t configured, std::uint16_t mixed);

}  // namespace vantrell::core
