#include "client-core/config/dns_section.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "client-core/claude/protection_config.hpp"
#include "client-core/codec/ip_address.hpp"
#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::string_view kWhitelistProvider = "VNL-FakeIP-Whitelist";

[[noreturn]] void invariant_failed(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

bool is_true(const YamlValue* v) {
  return v && v->is_bool() && v->as_bool();
}

bool contains_ignoring_case(const YamlSequence& items, std::string_view text) {
  return std::any_of(items.begin(), items.end(), [&](const YamlValue& item) {
    return text::equals_ignore_ascii_case(item.as_string(), text);
  });
}

YamlSequence string_sequence(const std::vector<std::string>& texts) {
  YamlSequence out;
  out.reserve(texts.size());
  for (const std::string& t : texts)
    out.emplace_back(t);
  return out;
}

// Splits at every `separator`; empty parts are kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

void append_direct(const std::string& text, const std::vector<std::string>& system_servers,
                   YamlSequence& out, bool& spliced) {
  const std::size_t hash = text.find('#');
  const std::string_view server = std::string_view(text).substr(0, hash);
  const bool has_params = hash != std::string::npos;
  const std::string_view params =
      has_params ? std::string_view(text).substr(hash + 1) : std::string_view();

  if (server == "system" || server.starts_with("system://")) {
    if (system_servers.empty()) {
      out.emplace_back(text);
      return;
    }
    spliced = true;
    for (const std::string& address : system_servers) {
      const auto ip = IpAddress::parse(address);
      if (!ip) invariant_failed("a system DNS server is not an IP address");
      out.emplace_back(ip->v6 ? fmt::format("udp://[{}]:53#DIRECT", address)
                              : fmt::format("udp://{}:53#DIRECT", address));
    }
    return;
  }
  if (server.starts_with("dhcp://")) {
    out.emplace_back(text);
    return;
  }
  std::string rewritten;
  const auto ip = IpAddress::parse(server);
  if (ip && ip->v6) {
    rewritten = fmt::format("udp://[{}]", server);
  } else {
    rewritten = std::string(server);
  }
  rewritten += "#DIRECT";
  if (has_params) {
    for (std::string_view piece : split(params, '&')) {
      rewritten += '&';
      rewritten += piece;
    }
  }
  out.emplace_back(std::move(rewritten));
}

Result<void> rewrite_direct(const YamlValue& value, const std::vector<std::string>& system_servers,
                            YamlSequence& out, bool& spliced) {
  if (const std::string* text = value.if_string()) {
    append_direct(*text, system_servers, out, spliced);
    return {};
  }
  if (const YamlSequence* items = value.if_sequence()) {
    // An item that turns into a list is spliced in its place.
    for (const YamlValue& item : *items) {
      bool ignored = false;
      if (auto r = rewrite_direct(item, system_servers, out, ignored); !r) return r;
    }
    spliced = true;
    return {};
  }
  return fail("节点 DNS 必须是地址或地址列表");
}

// The address of a server part that is an IP address, or an IP address with
// the port 53.
std::optional<IpAddress> port_53_address(std::string_view server) {
  if (auto ip = IpAddress::parse(server)) return ip;
  if (!server.ends_with(":53")) return std::nullopt;
  std::string_view host = server.substr(0, server.size() - 3);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto ip = IpAddress::parse(host.substr(1, host.size() - 2));
    if (ip && ip->v6) return ip;
    return std::nullopt;
  }
  auto ip = IpAddress::parse(host);
  if (ip && !ip->v6) return ip;
  return std::nullopt;
}

void bind_string(std::string& text, const Protection& protection) {
  const std::size_t hash = text.find('#');
  if (hash == std::string::npos) return;
  const std::string_view params = std::string_view(text).substr(hash + 1);
  const std::size_t amp = params.find('&');
  if (params.substr(0, amp) != "DIRECT") return;

  const std::string_view server = std::string_view(text).substr(0, hash);
  std::string_view bare = server;
  if (bare.starts_with("udp://") || bare.starts_with("tcp://")) bare.remove_prefix(6);
  const auto address = port_53_address(bare);
  if (!address) return;

  const std::string* interface = nullptr;
  for (const SplitDns& entry : protection.split_dns) {
    if (!entry.interface) continue;
    if (std::find(entry.servers.begin(), entry.servers.end(), *address) != entry.servers.end()) {
      interface = &*entry.interface;
      break;
    }
  }
  if (!interface && protection.tailscale_dns_interface &&
      (*address == *IpAddress::parse("100.100.100.100") ||
       *address == *IpAddress::parse("fd7a:115c:a1e0::53"))) {
    interface = &*protection.tailscale_dns_interface;
  }
  if (!interface) return;

  std::string rebound = fmt::format("{}#{}", server, *interface);
  if (amp != std::string_view::npos) {
    rebound += '&';
    rebound += params.substr(amp + 1);
  }
  text = std::move(rebound);
}

// The whitelist entries "geosite:a,b" and "rule-set:x" become fake-ip rules;
// the name before the first ":" decides, ignoring ASCII case.
bool append_whitelist_rules(std::string_view entry, std::vector<std::string>& filter) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view head = entry.substr(0, colon);
  std::string_view kind;
  if (text::equals_ignore_ascii_case(head, "geosite")) {
    kind = "GEOSITE";
  } else if (text::equals_ignore_ascii_case(head, "rule-set")) {
    kind = "RULE-SET";
  } else {
    return false;
  }
  std::string_view value = entry.substr(colon + 1);
  value = value.substr(0, value.find(':'));
  for (std::string_view part : split(value, ','))
    filter.push_back(fmt::format("{},{},fake-ip", kind, part));
  return true;
}

}  // namespace

Result<bool> prepare_dns_section(YamlMapping& document, const Settings& settings) {
  YamlMapping dns;
  if (std::optional<YamlValue> taken = document.remove("dns"); taken && !taken->is_null()) {
    YamlMapping* mapping = taken->if_mapping();
    if (!mapping) return fail("订阅 dns 必须是配置对象");
    dns = std::move(*mapping);
  }
  // The core's own DNS listener is never opened.
  dns.remove("listen");

  const bool fake_ip = fake_ip_effective(settings);
  const bool started = settings.dns_override || dns.empty();
  if (started) {
    if (!is_true(dns.find("enable"))) {
      dns.set("enable", YamlValue(true));
      YamlSequence nameservers;
      for (std::string_view server : kDefaultNameservers)
        nameservers.emplace_back(server);
      dns.set("nameserver", YamlValue(std::move(nameservers)));
    }
    dns.set("enhanced-mode", YamlValue(fake_ip ? "fake-ip" : "redir-host"));
  }
  if (!fake_ip) dns.set("enhanced-mode", YamlValue("redir-host"));
  dns.set("ipv6", YamlValue(settings.ipv6));
  if (!dns.contains("ipv6-timeout")) dns.set("ipv6-timeout", YamlValue(1000));
  document.set("dns", YamlValue(std::move(dns)));
  return started;
}

std::vector<std::string> fake_ip_filter_exclusions(const Settings& settings) {
  std::vector<std::string> exclusions;
  for (FakeIpExclusion& entry : effective_fake_ip_exclusions(settings)) {
    if (settings.dns_override || entry.is_builtin) exclusions.push_back(std::move(entry.text));
  }
  if (settings.claude_protection) {
    for (const SplitDns& entry : settings.claude_protection->split_dns) {
      if (!is_protection_domain(entry.domain)) exclusions.push_back("+." + entry.domain);
    }
  }
  return exclusions;
}

bool not_in_exclusion_rules(const std::vector<std::string>& exclusion_rules,
                            std::string_view entry) {
  return std::none_of(exclusion_rules.begin(), exclusion_rules.end(), [&](const std::string& r) {
    return text::equals_ignore_ascii_case(r, entry);
  });
}

YamlMapping& dns_mapping_mut(YamlMapping& document) {
  YamlValue* dns = document.find("dns");
  YamlMapping* mapping = dns ? dns->if_mapping() : nullptr;
  if (!mapping) invariant_failed("the runtime configuration has no dns mapping");
  return *mapping;
}

Result<void> apply_fake_ip_filter(YamlMapping& document,
                                  const std::vector<std::string>& exclusions) {
  YamlValue* dns_value = document.find("dns");
  YamlMapping* dns = dns_value ? dns_value->if_mapping() : nullptr;
  if (!dns) return fail("DNS 配置缺失");
  const YamlValue* enhanced = dns->find("enhanced-mode");
  const std::string* enhanced_text = enhanced ? enhanced->if_string() : nullptr;
  if (!enhanced_text || *enhanced_text != "fake-ip") return {};

  std::string mode = "blacklist";
  if (const YamlValue* m = dns->find("fake-ip-filter-mode"); m && !m->is_null()) {
    const std::string* text = m->if_string();
    if (!text) return fail("fake-ip-filter-mode 必须是字符串");
    mode = *text;
  }
  YamlSequence filter;
  if (const YamlValue* f = dns->find("fake-ip-filter"); f && !f->is_null()) {
    const YamlSequence* items = f->if_sequence();
    if (!items) return fail("fake-ip-filter 必须是列表");
    for (const YamlValue& item : *items) {
      if (!item.is_string()) return fail("fake-ip-filter 条目必须是字符串");
    }
    filter = *items;
  }

  if (mode == "blacklist") {
    for (const std::string& exclusion : exclusions) {
      if (!contains_ignoring_case(filter, exclusion)) filter.emplace_back(exclusion);
    }
    dns->set("fake-ip-filter", YamlValue(std::move(filter)));
    return {};
  }
  if (mode != "rule" && mode != "whitelist") {
    return fail("不支持的 fake-ip-filter-mode：" + mode);
  }

  std::vector<std::string> rules;
  rules.reserve(exclusions.size());
  for (const std::string& exclusion : exclusions)
    rules.push_back(fake_ip_exclusion_rule(exclusion));
  std::vector<std::string> next = rules;
  std::vector<std::string> whitelist;
  if (mode == "rule") {
    for (const YamlValue& entry : filter) {
      if (not_in_exclusion_rules(rules, entry.as_string())) next.push_back(entry.as_string());
    }
  } else {
    for (const YamlValue& entry : filter) {
      if (!append_whitelist_rules(entry.as_string(), next)) whitelist.push_back(entry.as_string());
    }
    next.emplace_back("MATCH,real-ip");
  }

  if (!whitelist.empty()) {
    YamlValue* providers_value = document.find("rule-providers");
    if (!providers_value || providers_value->is_null()) {
      providers_value = &document.set("rule-providers", YamlValue(YamlMapping()));
    }
    YamlMapping* providers = providers_value->if_mapping();
    if (!providers) return fail("rule-providers 必须是配置对象");
    std::string name(kWhitelistProvider);
    for (std::size_t n = 1; providers->contains(name); ++n)
      name = fmt::format("{}-{}", kWhitelistProvider, n);
    YamlMapping provider;
    provider.set("type", YamlValue("inline"));
    provider.set("behavior", YamlValue("domain"));
    provider.set("payload", YamlValue(string_sequence(whitelist)));
    next.insert(next.end() - 1, fmt::format("RULE-SET,{},fake-ip", name));
    providers->set(name, YamlValue(std::move(provider)));
  }

  // The document may have moved "dns" when a provider mapping was added.
  YamlMapping& section = dns_mapping_mut(document);
  section.set("fake-ip-filter-mode", YamlValue("rule"));
  section.set("fake-ip-filter", YamlValue(string_sequence(next)));
  return {};
}

Result<YamlValue> direct_node_dns(const YamlValue& value,
                                  const std::vector<std::string>& system_servers) {
  YamlSequence out;
  bool spliced = false;
  if (auto r = rewrite_direct(value, system_servers, out, spliced); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (!spliced && out.size() == 1) return std::move(out.front());
  return YamlValue(std::move(out));
}

void bind_node_dns_interface(YamlValue& value, const Protection& protection) {
  if (value.is_string()) {
    bind_string(value.as_string(), protection);
  } else if (YamlSequence* items = value.if_sequence()) {
    for (YamlValue& item : *items)
      bind_node_dns_interface(item, protection);
  } else if (YamlMapping* entries = value.if_mapping()) {
    for (std::size_t i = 0; i < entries->size(); ++i)
      bind_node_dns_interface(entries->value_at(i), protection);
  }
}

}  // namespace vantrell::core
