#include "client-core/codec/ip_address.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace vantrell::core {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // The C parser stops at a NUL byte, which would let "1.1.1.1\0junk" pass.
  if (text.empty() || text.size() > 63 || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  char buffer[64];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  IpAddress address;
  if (inet_pton(AF_INET, buffer, address.bytes.data()) == 1) return address;
  if (inet_pton(AF_INET6, buffer, address.bytes.data()) == 1) {
    address.v6 = true;
    return address;
  }
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char buffer[INET6_ADDRSTRLEN];
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

}  // namespace vantrell::core
