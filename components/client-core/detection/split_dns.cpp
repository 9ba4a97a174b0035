#include "client-core/detection/split_dns.hpp"

#include <algorithm>

#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::size_t kMaxDomainBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::size_t kMaxServers = 16;
constexpr std::size_t kMaxInterfaceBytes = 32;

bool valid_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > kMaxDomainBytes) return false;
  std::size_t label = 0;
  for (char c : domain) {
    if (c == '.') {
      label = 0;
    } else if (text::is_ascii_alnum(c) || c == '-' || c == '_') {
      if (++label > kMaxLabelBytes) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool usable_server(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;
    return b[0] < 224 || b[0] > 239;
  }
  if (std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; })) return false;
  return b[0] != 0xFF;
}

}  // namespace

bool validate_split_dns(const SplitDns& entry) {
  if (!valid_domain(entry.domain)) return false;
  if (entry.servers.empty() || entry.servers.size() > kMaxServers) return false;
  if (!std::all_of(entry.servers.begin(), entry.servers.end(), usable_server)) return false;
  if (entry.interface) {
    const std::string& name = *entry.interface;
    if (name.empty() || name.size() > kMaxInterfaceBytes) return false;
    if (!std::all_of(name.begin(), name.end(), text::is_ascii_alnum)) return false;
  }
  return true;
}

}  // namespace vantrell::core
