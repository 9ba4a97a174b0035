#pragma once

// Reserving the loopback port of the core's controller (and of the direct
// download listener) before the core is started: the port is bound by a
// listening socket that the caller holds until just before the core starts,
// so no other program can take it meanwhile.

#include <cstdint>

#include "client-core/error/error.hpp"

namespace vantrell::core {

// A TCP listening socket on 127.0.0.1, closed when the object goes.
class TcpListener {
 public:
  TcpListener() = default;
  explicit TcpListener(int fd) : fd_(fd) {}
  TcpListener(TcpListener&& other) noexcept : fd_(other.release()) {}
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The port the socket is bound to; a failure is the system error.
  Result<std::uint16_t> local_port() const;
  void close();
  // Hands the socket to the caller, who then closes it.
  int release();

 private:
  int fd_ = -1;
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
