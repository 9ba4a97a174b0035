#pragma once

// The part of the core's runtime configuration that the stand-in reads, and
// its checks. A configuration that fails them is refused by validation (-t),
// at start and on a reload.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace stand_in {

struct ProxyEntry {
  std::string name;
  std::string type;  // the core's display name: "Shadowsocks", "Trojan", ...
};

struct GroupEntry {
  std::string name;
  std::string type;                  // "Selector", "URLTest", "Fallback", "LoadBalance", "Relay"
  std::vector<std::string> members;  // `proxies`, then the nodes of `use`
  std::string test_url;
  std::string expected_status;
};

struct ProviderEntry {
  std::string name;
  std::string vehicle;  // "HTTP", "File", "Inline"
  std::vector<ProxyEntry> proxies;
};

struct RuleEntry {
  std::string type;  // as written: DOMAIN-SUFFIX, MATCH, ...
  std::string payload;
  std::string target;
};

struct ListenerEntry {
  std::string name;
  std::string type;
  std::string listen;
  std::uint16_t port = 0;
  std::string proxy;  // a fixed policy, or empty to follow the rules
};

struct DnsSettings {
  bool enable = false;
  bool fake_ip = false;  // enhanced-mode: fake-ip
  std::vector<std::string> fake_ip_filter;
};

struct TunSettings {
  bool enable = false;
  std::string stack;
  bool auto_route = false;
  bool auto_detect_interface = false;
};

struct RuntimeConfig {
  std::string controller_host = "127.0.0.1";
  std::uint16_t controller_port = 0;
  bool has_controller = false;
  std::string secret;
  std::uint16_t mixed_port = 0;
  std::string mode = "rule";
  bool ipv6 = true;
  TunSettings tun;
  std::vector<ProxyEntry> proxies;
  std::vector<GroupEntry> groups;
  std::vector<ProviderEntry> providers;
  std::vector<RuleEntry> rules;
  std::vector<ListenerEntry> listeners;
  DnsSettings dns;
};

struct ConfigError {
  std::string message;
};

// Reads and checks a configuration text. Relative provider paths are taken
// from `home` (the -d directory).
std::variant<RuntimeConfig, ConfigError> load_config(std::string_view text,
                                                     const std::string& home);

// Built-in policies every configuration may name.
bool is_builtin_policy(std::string_view name);

// The whole file; none when it cannot be opened.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// 127.0.0.0/8, ::1 and the name localhost.
bool is_loopback_host(std::string_view host);

// The core's display name of a rule type ("DOMAIN-SUFFIX" -> "DomainSuffix").
std::string rule_display_type(std::string_view type);

}  // namespace stand_in
