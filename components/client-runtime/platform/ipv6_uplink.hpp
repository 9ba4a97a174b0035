#pragma once

// Whether the host has a usable IPv6 uplink at all, from the kernel's
// address table alone (no packet is sent): the global unicast addresses of
// the interfaces that are not TUN devices, classified by their address
// flags and the interface's state. Without such an uplink, IPv6 traffic
// needs no TUN coverage. Blocking file reads.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/platform/host_paths.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t kIfInet6Limit = 262144;

struct Ipv6UplinkInterface {
  std::uint32_t index = 0;
  bool up = false;
  std::uint64_t usable = 0;
  std::uint64_t tentative = 0;
  std::uint64_t duplicate = 0;
  // (address, prefix length, flags), sorted; never written out.
  std::vector<std::tuple<std::array<std::uint8_t, 16>, std::uint32_t, std::uint32_t>> addresses;
  friend bool operator==(const Ipv6UplinkInterface&, const Ipv6UplinkInterface&) = default;
};

struct Ipv6UplinkObservation {
  std::string state;   // "available" or "unavailable"
  std::string reason;  // "usable_uplink_address" or "no_usable_uplink_address"
  std::map<std::string, Ipv6UplinkInterface> interfaces;
  friend bool operator==(const Ipv6UplinkObservation&, const Ipv6UplinkObservation&) = default;
};

// Reads `proc`/net/if_inet6 and the interfaces under `net_dir`. Errors:
// "IPv6 地址列表过大", "IPv6 地址记录无效", "IPv6 接口记录无效", "读取 IPv6 接口类型失败",
// "读取 IPv6 接口状态失败", "IPv6 接口采样期间发生变化", a number format error or the
// system's I/O error.
core::Result<Ipv6UplinkObservation> ipv6_uplink_observation(const HostPaths& paths = {});

// {"interfaces": {...}, "reason": ..., "state": ...}, or
// {"reason": "ipv6_address_read_failed", "state": "unknown"} when the
// observation fails.
core::JsonValue ipv6_uplink_json(const core::Result<Ipv6UplinkObservation>& observation);
core::JsonValue ipv6_uplink_state(const HostPaths& paths = {});

}  // namespace vantrell::runtime
