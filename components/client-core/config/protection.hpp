#pragma once

// The record of an active Claude protection as the settings keep it
// (`Settings::claude_protection`), with its parts, and the proxy mode
// enumeration that it shares with the settings. The protection code builds
// and validates the record; the settings store reads and writes it unchanged.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client-core/codec/ip_address.hpp"
#include "client-core/codec/json.hpp"

namespace vantrell::core {

// How the program routes the system's traffic: not at all, through the system
// proxy, or through the TUN device.
enum class ProxyMode { off, system, tun };

// The mobile VPN setting remembered before protection began; "unset" is a
// value of its own, distinct from an absent plan.
enum class MobileVpnPlan { unset, disabled, enabled };

struct SplitDns {
  std::string domain;
  std::vector<IpAddress> servers;        // written and read as address texts
  std::optional<std::string> interface;  // not written when unset

  friend bool operator==(const SplitDns&, const SplitDns&) = default;
};

// The modes in force before protection began.
struct Previous {
  std::string mode;  // routing mode
  ProxyMode proxy_mode = ProxyMode::off;
  std::vector<std::pair<std::string, std::string>> selectors;  // [group, node], in order

  friend bool operator==(const Previous&, const Previous&) = default;
};

struct Protection {
  std::string profile_id;
  std::string node;
  std::optional<std::string> provider;
  std::vector<std::string> system_dns;
  std::vector<SplitDns> split_dns;
  std::optional<std::string> tailscale_dns_interface;
  std::optional<std::uint16_t> mac_dns_port;  // a set 0 is written as 0
  std::map<std::string, std::string, std::less<>> locked_groups;
  std::map<std::string, std::string, std::less<>> fixed_groups;
  std::string route;
  Previous previous;
  std::optional<MobileVpnPlan> previous_mobile_vpn_plan;

  friend bool operator==(const Protection&, const Protection&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<ProxyMode> {
  static constexpr std::string_view name = "ProxyMode";
  static constexpr std::array<std::string_view, 3> spellings{"off", "system", "tun"};
};

template <>
struct EnumDescription<MobileVpnPlan> {
  static constexpr std::string_view name = "MobileVpnPlan";
  static constexpr std::array<std::string_view, 3> spellings{"unset", "disabled", "enabled"};
};

template <>
struct RecordDescription<SplitDns> {
  static constexpr std::string_view name = "SplitDns";
  static constexpr auto fields =
      std::make_tuple(field<&SplitDns::domain>("domain"), field<&SplitDns::servers>("servers"),
                      field<&SplitDns::interface>("interface").defaulted().omit_when(is_unset));
};

template <>
struct RecordDescription<Previous> {
  static constexpr std::string_view name = "Previous";
  static constexpr auto fields =
      std::make_tuple(field<&Previous::mode>("mode"), field<&Previous::proxy_mode>("proxy_mode"),
                      field<&Previous::selectors>("selectors"));
};

template <>
struct RecordDescription<Protection> {
  using Groups = std::map<std::string, std::string, std::less<>>;
  static constexpr std::string_view name = "Protection";
  static constexpr auto fields = std::make_tuple(
      field<&Protection::profile_id>("profile_id"), field<&Protection::node>("node"),
      field<&Protection::provider>("provider").defaulted().omit_when(is_unset),
      field<&Protection::system_dns>("system_dns").defaulted().omit_when(is_empty),
      field<&Protection::split_dns>("split_dns").defaulted().omit_when(is_empty),
      field<&Protection::tailscale_dns_interface>("tailscale_dns_interface")
          .defaulted()
          .omit_when(is_unset),
      field<&Protection::mac_dns_port>("mac_dns_port").defaulted().omit_when(is_unset),
      field<&Protection::locked_groups>("locked_groups").defaulted().omit_when(is_empty),
      field<&Protection::fixed_groups>("fixed_groups").defaulted().omit_when(is_empty),
      field<&Protection::route>("route"), field<&Protection::previous>("previous"),
      field<&Protection::previous_mobile_vpn_plan>("previous_mobile_vpn_plan")
          .defaulted()
          .omit_when(is_unset));
};

}  // namespace vantrell::core::codec
