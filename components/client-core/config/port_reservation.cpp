#include "client-core/config/port_reservation.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vantrell::core {

namespace {

// A listening socket on 127.0.0.1:port, or the errno of the failed step.
std::expected<TcpListener, int> listen_on_loopback(std::uint16_t port) {
  TcpListener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.is_open()) return std::unexpected(errno);
  // As every listener does, so that a port whose old connections still
  // linger in TIME_WAIT can be held again; a port that another socket
  // listens on stays refused.
  const int on = 1;
  if (::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return std::unexpected(errno);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(errno);
  }
  if (::listen(listener.fd(), SOMAXCONN) != 0) return std::unexpected(errno);
  return listener;
}

}  // namespace

Result<std::uint16_t> TcpListener::local_port() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::unexpected(Error::from_errno(errno));
  }
  return ntohs(address.sin_port);
}

Result<TcpListener> reserve_controller_port(std::uint16_t configured, std::uint16_t mixed) {
  if (configured != 0 && configured != mixed) {
    auto listener = listen_on_loopback(configured);
    if (listener) return std::move(*listener);
    if (listener.error() != EADDRINUSE && listener.error() != EACCES && listener.error() != EPERM) {
      return std::unexpected(Error::from_errno(listener.error()).context("无法保留内核控制端口"));
    }
  }
  for (int attempt = 0; attempt < kPortReservationAttempts; ++attempt) {
    auto listener = listen_on_loopback(0);
    if (!listener) {
      return std::unexpected(
          Error::from_errno(listener.error()).context("无法自动分配内核控制端口"));
    }
    auto port = listener->local_port();
    if (!port) return std::unexpected(std::move(port.error()));
    if (*port != mixed) return std::move(*listener);
  }
  return fail("无法分配与代理端口不同的内核控制端口");
}

}  // namespace vantrell::core
