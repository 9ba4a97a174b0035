#include "client-core/claude/protection_record.hpp"

#include <algorithm>

#include "client-core/detection/split_dns.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::size_t kMaxNameBytes = 512;
constexpr std::size_t kMaxLockedGroups = 4096;
constexpr std::size_t kMaxSystemDns = 16;
constexpr std::size_t kMaxSplitDns = 128;
constexpr std::size_t kMaxInterfaceBytes = 32;
constexpr std::uint16_t kMinLocalDnsPort = 1024;
constexpr std::size_t kMaxSelectors = 4096;
constexpr std::string_view kRoutePrefix = "VNL-Claude-";
constexpr std::size_t kRouteBytes = 43;

// 1 to 512 bytes without control characters.
bool valid_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameBytes && !text::has_control_char(name);
}

bool valid_route(std::string_view route) {
  if (route.size() != kRouteBytes || !route.starts_with(kRoutePrefix)) return false;
  const std::string_view rest = route.substr(kRoutePrefix.size());
  return std::all_of(rest.begin(), rest.end(),
                     [](char c) { return text::is_ascii_alnum(c) || c == '-'; });
}

}  // namespace

bool is_builtin_policy(std::string_view name) {
  return name == "DIRECT" || name == "REJECT" || name == "REJECT-DROP" || name == "PASS";
}

Result<void> validate_protection_record(const Protection& p) {
  if (auto id = parse_uuid(p.profile_id); !id) return std::unexpected(std::move(id.error()));

  for (const auto& [group, member] : p.fixed_groups) {
    if (!p.locked_groups.contains(group) || !valid_name(member)) {
      return fail("Claude 保护的自动组恢复记录无效");
    }
  }
  if (p.locked_groups.size() > kMaxLockedGroups ||
      !std::all_of(p.locked_groups.begin(), p.locked_groups.end(), [](const auto& entry) {
        return valid_name(entry.first) && valid_name(entry.second);
      })) {
    return fail("Claude 保护自动组锁定记录无效");
  }
  if (p.system_dns.size() > kMaxSystemDns ||
      !std::all_of(p.system_dns.begin(), p.system_dns.end(), [](const std::string& server) {
        // The address parser reads up to a NUL only; a NUL inside is no address.
        return server.find('\0') == std::string::npos && IpAddress::parse(server).has_value();
      })) {
    return fail("Claude 保护原 DNS 记录无效");
  }
  if (p.split_dns.size() > kMaxSplitDns ||
      !std::all_of(p.split_dns.begin(), p.split_dns.end(), validate_split_dns)) {
    return fail("Claude 保护分域 DNS 记录无效");
  }
  if (p.tailscale_dns_interface) {
    const std::string& name = *p.tailscale_dns_interface;
    if (name.empty() || name.size() > kMaxInterfaceBytes ||
        !std::all_of(name.begin(), name.end(), text::is_ascii_alnum)) {
      return fail("Claude 保护 Tailscale DNS 接口无效");
    }
  }
  if (p.mac_dns_port && *p.mac_dns_port < kMinLocalDnsPort)
    return fail("Claude 保护本机 DNS 端口无效");
  if (!valid_name(p.node)) return fail("Claude 保护节点无效");
  if (is_builtin_policy(p.node)) return fail("请先选择可用的代理节点");
  if (p.provider && !valid_name(*p.provider)) return fail("Claude 保护的代理集合无效");
  if (!valid_route(p.route)) return fail("Claude 保护线路无效");
  const std::string& mode = p.previous.mode;
  if (mode != "global" && mode != "direct" && mode != "rule")
    return fail("Claude 保护恢复模式无效");
  const auto& selectors = p.previous.selectors;
  if (selectors.size() > kMaxSelectors ||
      !std::all_of(selectors.begin(), selectors.end(), [](const auto& pair) {
        return pair.first.size() <= kMaxNameBytes && pair.second.size() <= kMaxNameBytes;
      })) {
    return fail("Claude 保护恢复记录过大");
  }
  return {};
}

}  // namespace vantrell::core
