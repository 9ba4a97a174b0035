#pragma once

// The "dns" section of the runtime configuration: put into the shape the
// client's DNS settings demand (`prepare_dns_section`), and later, after the
// Claude protection has added its DNS policy, given the Fake-IP exclusions
// (`apply_fake_ip_filter`). Also the two rewriters of single nameserver
// values that the protection uses for servers that must bypass every proxy.
//
// Everything works on the parsed document in memory: a key set again keeps
// its place, a new key goes to the end, a removed key is replaced by the last.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/config/protection.hpp"
#include "client-core/error/error.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

struct Settings;

// The nameservers a section started by the client resolves with.
inline constexpr std::array<std::string_view, 2> kDefaultNameservers{
    "https://dns.alidns.com/dns-query", "https://cloudflare-dns.com/dns-query"};

// Fixes the document's "dns" mapping (it ends up as the last key) and tells
// whether the client started the section itself: with the DNS override on,
// or when the subscription had no DNS settings besides "listen". Fails with
// "订阅 dns 必须是配置对象" when "dns" is neither a mapping nor null.
Result<bool> prepare_dns_section(YamlMapping& document, const Settings& settings);

// The exclusions merged into the Fake-IP filter: all effective exclusions
// with the DNS override on, only the built-in ones with it off; then, while a
// protection is active, "+." + each split DNS domain that is not one of the
// protection's own service domains.
std::vector<std::string> fake_ip_filter_exclusions(const Settings& settings);

// Merges the exclusions into "fake-ip-filter" when "enhanced-mode" is
// "fake-ip", by the filter mode ("blacklist", "rule" or "whitelist").
Result<void> apply_fake_ip_filter(YamlMapping& document,
                                  const std::vector<std::string>& exclusions);

// The keep-test of the rule mode: false when `entry` equals one of the rules
// ignoring ASCII case.
bool not_in_exclusion_rules(const std::vector<std::string>& exclusion_rules,
                            std::string_view entry);

// The document's "dns" mapping, which always exists after prepare_dns_section
// (its absence stops the program).
YamlMapping& dns_mapping_mut(YamlMapping& document);

// A nameserver value (a string or a list of them) rewritten to go out
// directly: "system" becomes one "udp://ADDR:53#DIRECT" per system server
// (each an IP address text checked by the caller), "dhcp://..." stays, any
// other server gets "#DIRECT" in front of its parameters. Fails with
// "节点 DNS 必须是地址或地址列表" for any other kind.
Result<YamlValue> direct_node_dns(const YamlValue& value,
                                  const std::vector<std::string>& system_servers);

// Binds the direct nameservers (first parameter "DIRECT", an IP address with
// no port or port 53) to the interface that reaches them: the interface of
// the first split DNS entry listing the address, else the Tailscale DNS
// interface for Tailscale's resolver addresses. Strings, sequences and
// mapping values are rewritten in place; anything else stays.
void bind_node_dns_interface(YamlValue& value, const Protection& protection);

}  // namespace vantrell::core
