// Reserving the controller port with real listening sockets on 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "client-core/config/port_reservation.hpp"
#include "stand_in.hpp"

namespace vantrell::core {
namespace {

std::uint16_t port_of(const TcpListener& listener) {
  auto port = listener.local_port();
  EXPECT_TRUE(port) << port.error().message();
  return port ? *port : 0;
}

// A free loopback port, found by holding a system-chosen one.
TcpListener any_listener() {
  auto listener = reserve_controller_port(0, 0);
  EXPECT_TRUE(listener) << listener.error().chain_text();
  return listener ? std::move(*listener) : TcpListener();
}

// Whether a client can connect to 127.0.0.1:port.
bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

TEST(ReserveControllerPort, TakesTheConfiguredPortWhenFree) {
  // Not a port the system picked and let go: any connection of a test
  // running beside this one could take such a port before it is reserved.
  const std::uint16_t free_port = vantrell::testing::free_port();
  auto reserved = reserve_controller_port(free_port, 7897);
  ASSERT_TRUE(reserved) << reserved.error().chain_text();
  EXPECT_EQ(port_of(*reserved), free_port);
  // It is a listening socket that holds the port.
  EXPECT_TRUE(accepts_connections(free_port));
  auto second = reserve_controller_port(free_port, 7897);
  ASSERT_TRUE(second);
  EXPECT_NE(port_of(*second), free_port);

  reserved->close();
  EXPECT_FALSE(accepts_connections(free_port));
}

TEST(ReserveControllerPort, PortHeldByAnotherProgramGivesAnotherPort) {
  TcpListener other = any_listener();
  const std::uint16_t taken = port_of(other);
  auto reserved = reserve_controller_port(taken, 7897);
  ASSERT_TRUE(reserved) << reserved.error().chain_text();
  EXPECT_NE(port_of(*reserved), taken);
  EXPECT_NE(port_of(*reserved), 7897);
}

TEST(ReserveControllerPort, NeverTheMixedPort) {
  // The mixed port is the configured one, or 0 asks for any port: the result
  // is system-chosen and differs from the mixed port, even when the mixed
  // port is free and might be chosen.
  TcpListener held = any_listener();
  const std::uint16_t mixed = port_of(held);
  held.close();
  for (std::uint16_t configured : {mixed, std::uint16_t{0}}) {
    for (int i = 0; i < 32; ++i) {
      auto reserved = reserve_controller_port(configured, mixed);
      ASSERT_TRUE(reserved) << reserved.error().chain_text();
      EXPECT_NE(port_of(*reserved), mixed);
    }
  }
}

TEST(ReserveControllerPort, PrivilegedPortFallsBackWithoutError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may bind ports below 1024";
  // Whether this user may bind low ports depends on the system setting.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool denied =
      ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno == EACCES;
  ::close(probe);
  if (!denied) GTEST_SKIP() << "this user may bind port 80 here";
  auto reserved = reserve_controller_port(80, 7897);
  ASSERT_TRUE(reserved) << reserved.error().chain_text();
  EXPECT_NE(port_of(*reserved), 80);
}

TEST(TcpListener, ReleaseHandsTheSocketOver) {
  TcpListener listener = any_listener();
  const std::uint16_t port = port_of(listener);
  const int fd = listener.release();
  EXPECT_FALSE(listener.is_open());
  EXPECT_TRUE(accepts_connections(port));
  ::close(fd);
}

}  // namespace
}  // namespace vantrell::core
