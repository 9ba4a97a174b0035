#include "client-runtime/platform/ipv6_uplink.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "client-runtime/platform/host_text.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;
using core::JsonValue;

namespace {

constexpr std::uint32_t kDadFailed = 0x08;
constexpr std::uint32_t kTentative = 0x40;

// A 128-bit address field in hexadecimal, big-endian bytes.
core::Result<std::array<std::uint8_t, 16>> parse_address(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  while (field.size() > 1 && field.front() == '0')
    field.remove_prefix(1);
  if (field.empty() || field.size() > 32) return core::fail(number_format_message(field));
  std::array<std::uint8_t, 16> bytes{};
  std::size_t nibble = 32 - field.size();
  for (char c : field) {
    auto digit = hex_digit(c);
    if (!digit) return core::fail(number_format_message(field));
    bytes[nibble / 2] |= static_cast<std::uint8_t>(nibble % 2 == 0 ? *digit << 4 : *digit);
    ++nibble;
  }
  return bytes;
}

bool is_candidate(const std::array<std::uint8_t, 16>& address, std::uint32_t scope) {
  if (scope != 0) return false;
  std::array<std::uint8_t, 16> loopback{};
  loopback[15] = 1;
  if (address == std::array<std::uint8_t, 16>{} || address == loopback) return false;
  if (address[0] == 0xff) return false;
  if (address[0] == 0xfe && (address[1] & 0xc0) == 0x80) return false;
  return true;
}

core::Result<bool> interface_up(const fs::path& dir) {
  auto flags_text = read_small_file(dir / "flags");
  if (!flags_text) return std::unexpected(std::move(flags_text.error()));
  std::string_view flags = trim_ascii(*flags_text);
  if (flags.starts_with("0x")) flags.remove_prefix(2);
  auto value = parse_hex_u32(flags);
  if (!value) return std::unexpected(std::move(value.error()));
  bool up = (*value & 1u) != 0;

  auto state = read_small_file(dir / "operstate");
  if (!state) {
    if (core::is_not_found(state.error())) return up;
    return std::unexpected(std::move(state.error()).context("读取 IPv6 接口状态失败"));
  }
  std::string_view operstate = trim_ascii(*state);
  if (operstate == "down" || operstate == "lowerlayerdown" || operstate == "notpresent") up = false;
  return up;
}

}  // namespace

core::Result<Ipv6UplinkObservation> ipv6_uplink_observation(const HostPaths& paths) {
  std::ifstream in(paths.proc / "net" / "if_inet6", std::ios::binary);
  if (!in) return std::unexpected(core::Error::from_errno(errno ? errno : EIO));
  std::string text(kIfInet6Limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::unexpected(core::Error::from_errno(EIO));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kIfInet6Limit) return core::fail("IPv6 地址列表过大");

  Ipv6UplinkObservation observation;
  for (std::string_view line : split_text_lines(text)) {
    if (trim_ascii(line).empty()) continue;
    std::vector<std::string_view> fields = split_white_space(line);
    if (fields.size() != 6) return core::fail("IPv6 地址记录无效");
    auto address = parse_address(fields[0]);
    if (!address) return std::unexpected(std::move(address.error()));
    auto index = parse_hex_u32(fields[1]);
    if (!index) return std::unexpected(std::move(index.error()));
    auto prefix = parse_hex_u32(fields[2]);
    if (!prefix) return std::unexpected(std::move(prefix.error()));
    auto scope = parse_hex_u32(fields[3]);
    if (!scope) return std::unexpected(std::move(scope.error()));
    auto flags = parse_hex_u32(fields[4]);
    if (!flags) return std::unexpected(std::move(flags.error()));
    const std::string name(fields[5]);
    if (!is_interface_name(name) || fields[0].size() != 32 || *index == 0 || *prefix > 128)
      return core::fail("IPv6 接口记录无效");
    if (!is_candidate(*address, *scope)) continue;

    const fs::path dir = paths.net_dir / name;
    struct stat info {};
    if (::stat((dir / "tun_flags").c_str(), &info) == 0) continue;
    if (errno != ENOENT || ::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return core::fail("读取 IPv6 接口类型失败");
    auto up = interface_up(dir);
    if (!up) return std::unexpected(std::move(up.error()));

    auto [entry, added] =
        observation.interfaces.try_emplace(name, Ipv6UplinkInterface{.index = *index, .up = *up});
    Ipv6UplinkInterface& interface = entry->second;
    if (!added && (interface.index != *index || interface.up != *up))
      return core::fail("IPv6 接口采样期间发生变化");
    interface.addresses.emplace_back(*address, *prefix, *flags);
    if (*flags & kDadFailed)
      ++interface.duplicate;
    else if (*flags & kTentative)
      ++interface.tentative;
    else if (interface.up)
      ++interface.usable;
  }
  bool available = false;
  for (auto& [name, interface] : observation.interfaces) {
    std::sort(interface.addresses.begin(), interface.addresses.end());
    available = available || interface.usable > 0;
  }
  observation.state = available ? "available" : "unavailable";
  observation.reason = available ? "usable_uplink_address" : "no_usable_uplink_address";
  return observation;
}

JsonValue ipv6_uplink_json(const core::Result<Ipv6UplinkObservation>& observation) {
  JsonValue::Object object;
  if (!observation) {
    object.emplace("reason", JsonValue("ipv6_address_read_failed"));
    object.emplace("state", JsonValue("unknown"));
    return JsonValue(std::move(object));
  }
  JsonValue::Object interfaces;
  for (const auto& [name, interface] : observation->interfaces) {
    JsonValue::Object entry;
    entry.emplace("duplicate", JsonValue(interface.duplicate));
    entry.emplace("index", JsonValue(static_cast<std::uint64_t>(interface.index)));
    entry.emplace("tentative", JsonValue(interface.tentative));
    entry.emplace("up", JsonValue(interface.up));
    entry.emplace("usable", JsonValue(interface.usable));
    interfaces.emplace(name, JsonValue(std::move(entry)));
  }
  object.emplace("interfaces", JsonValue(std::move(interfaces)));
  object.emplace("reason", JsonValue(observation->reason));
  object.emplace("state", JsonValue(observation->state));
  return JsonValue(std::move(object));
}

JsonValue ipv6_uplink_state(const HostPaths& paths) {
  return ipv6_uplink_json(ipv6_uplink_observation(paths));
}

}  // namespace vantrell::runtime
