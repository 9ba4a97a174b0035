#include "config.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

#include "yaml_tree.hpp"

namespace stand_in {

namespace {

struct Invalid {
  std::string message;
};

[[noreturn]] void refuse(std::string message) {
  throw Invalid{std::move(message)};
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  auto begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  auto end = s.find_last_not_of(" \t");
  return std::string(s.substr(begin, end - begin + 1));
}

// Where in the configuration an entry is: "proxy 3", "proxy provider p", ...
// The text is made only for a refusal.
struct Where {
  std::string_view prefix;
  std::optional<std::size_t> index;
  std::string text() const {
    return index ? fmt::format("{} {}", prefix, *index) : std::string(prefix);
  }
};

const std::string& required_text(const YamlNode& node, std::string_view key, const Where& where) {
  const YamlNode* v = node.get(key);
  const std::string* text = v ? v->scalar_text() : nullptr;
  if (!text || text->empty()) refuse(fmt::format("{}: missing {}", where.text(), key));
  return *text;
}

const std::string& required_text(const YamlNode& node, std::string_view key,
                                 std::string_view where) {
  return required_text(node, key, Where{where, std::nullopt});
}

std::uint16_t port_of(const YamlNode* node, std::string_view key) {
  if (!node || node->is_null()) return 0;
  auto n = node->integer();
  if (!n || *n < 0 || *n > 65535) refuse(fmt::format("invalid {}", key));
  return static_cast<std::uint16_t>(*n);
}

bool flag_of(const YamlNode* node, std::string_view key, bool fallback) {
  if (!node || node->is_null()) return fallback;
  auto b = node->boolean();
  if (!b) refuse(fmt::format("invalid {}: expected a boolean", key));
  return *b;
}

std::string proxy_display_type(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> names{
      {"ss", "Shadowsocks"},      {"ssr", "ShadowsocksR"}, {"vmess", "Vmess"},
      {"vless", "Vless"},         {"trojan", "Trojan"},    {"http", "Http"},
      {"socks5", "Socks5"},       {"snell", "Snell"},      {"hysteria", "Hysteria"},
      {"hysteria2", "Hysteria2"}, {"tuic", "Tuic"},        {"wireguard", "WireGuard"},
      {"direct", "Direct"},       {"dns", "Dns"},          {"ssh", "Ssh"},
      {"mieru", "Mieru"},         {"anytls", "AnyTLS"}};
  auto it = names.find(lower(type));
  if (it == names.end()) refuse(fmt::format("unsupport proxy type: {}", type));
  return it->second;
}

std::string group_display_type(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> names{
      {"select", "Selector"},
      {"url-test", "URLTest"},
      {"fallback", "Fallback"},
      {"load-balance", "LoadBalance"},
      {"relay", "Relay"}};
  auto it = names.find(type);
  if (it == names.end()) refuse(fmt::format("unsupported group type: {}", type));
  return it->second;
}

ProxyEntry read_proxy(const YamlNode& node, const Where& where) {
  if (!node.is_mapping()) refuse(fmt::format("{}: expected a mapping", where.text()));
  ProxyEntry p;
  p.name = required_text(node, "name", where);
  p.type = proxy_display_type(required_text(node, "type", where));
  if (p.type != "Direct" && p.type != "Dns") {
    const YamlNode* server = node.get("server");
    const std::string* address = server ? server->scalar_text() : nullptr;
    if (!address || address->empty()) refuse(fmt::format("proxy {}: missing server", p.name));
    port_of(node.get("port"), "port");
  }
  return p;
}

std::vector<ProxyEntry> read_proxy_list(const YamlNode* list, std::string_view where) {
  std::vector<ProxyEntry> out;
  if (!list || list->is_null()) return out;
  if (!list->is_sequence()) refuse(fmt::format("{}: expected a list", where));
  out.reserve(list->items.size());
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    out.push_back(read_proxy(list->items[i], Where{where, i}));
  }
  return out;
}

std::string read_config_file(const std::filesystem::path& path) {
  std::optional<std::string> text = read_whole_file(path);
  if (!text) refuse(fmt::format("open {}: no such file or directory", path.string()));
  return std::move(*text);
}

ProviderEntry read_provider(const std::string& name, const YamlNode& node,
                            const std::string& home) {
  if (!node.is_mapping()) refuse(fmt::format("proxy provider {}: expected a mapping", name));
  ProviderEntry p;
  p.name = name;
  std::string type = required_text(node, "type", fmt::format("proxy provider {}", name));
  if (type == "inline") {
    p.vehicle = "Inline";
    p.proxies = read_proxy_list(node.get("payload"), fmt::format("proxy provider {}", name));
    return p;
  }
  if (type != "http" && type != "file") {
    refuse(fmt::format("proxy provider {}: unsupported vehicle type: {}", name, type));
  }
  p.vehicle = type == "http" ? "HTTP" : "File";
  // The stand-in never downloads: an http provider serves what its cached
  // file holds, when there is one.
  const YamlNode* path_node = node.get("path");
  if (!path_node || !path_node->text()) {
    if (type == "file") refuse(fmt::format("proxy provider {}: missing path", name));
    return p;
  }
  std::filesystem::path path(*path_node->text());
  if (path.is_relative()) path = std::filesystem::path(home) / path;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (type == "file")
      refuse(fmt::format("proxy provider {}: open {}: no such file", name, path.string()));
    return p;
  }
  auto parsed = parse_yaml(read_config_file(path));
  if (auto* err = std::get_if<YamlError>(&parsed)) {
    refuse(fmt::format("proxy provider {}: {}", name, err->message));
  }
  const YamlNode& doc = std::get<YamlNode>(parsed);
  p.proxies = read_proxy_list(doc.get("proxies"), fmt::format("proxy provider {}", name));
  return p;
}

// Splits "TYPE,PAYLOAD,TARGET[,params]"; logical rules keep their
// parenthesised payload whole.
RuleEntry read_rule(const std::string& text, std::size_t index) {
  std::vector<std::string> fields;
  std::string current;
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      fields.push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  fields.push_back(trim(current));
  RuleEntry r;
  r.type = fields[0];
  std::string upper;
  for (char c : r.type)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r.type = upper;
  if (r.type == "MATCH") {
    if (fields.size() < 2 || fields[1].empty())
      refuse(fmt::format("rules[{}] [{}] error: format invalid", index, text));
    r.target = fields[1];
    return r;
  }
  static const std::set<std::string, std::less<>> known{"DOMAIN",
                                                        "DOMAIN-SUFFIX",
                                                        "DOMAIN-KEYWORD",
                                                        "DOMAIN-REGEX",
                                                        "DOMAIN-WILDCARD",
                                                        "GEOSITE",
                                                        "GEOIP",
                                                        "SRC-GEOIP",
                                                        "IP-ASN",
                                                        "SRC-IP-ASN",
                                                        "IP-CIDR",
                                                        "IP-CIDR6",
                                                        "SRC-IP-CIDR",
                                                        "IP-SUFFIX",
                                                        "SRC-IP-SUFFIX",
                                                        "SRC-PORT",
                                                        "DST-PORT",
                                                        "IN-PORT",
                                                        "IN-TYPE",
                                                        "IN-USER",
                                                        "IN-NAME",
                                                        "PROCESS-NAME",
                                                        "PROCESS-PATH",
                                                        "PROCESS-NAME-REGEX",
                                                        "PROCESS-PATH-REGEX",
                                                        "NETWORK",
                                                        "UID",
                                                        "DSCP",
                                                        "RULE-SET",
                                                        "AND",
                                                        "OR",
                                                        "NOT",
                                                        "SUB-RULE"};
  if (!known.contains(r.type)) {
    refuse(fmt::format("rules[{}] [{}] error: unsupported rule type: {}", index, text, fields[0]));
  }
  if (fields.size() < 3 || fields[1].empty() || fields[2].empty()) {
    refuse(fmt::format("rules[{}] [{}] error: format invalid", index, text));
  }
  r.payload = fields[1];
  r.target = fields[2];
  return r;
}

// Every proxy and group name, looked up once per group member and rule.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

RuntimeConfig read_config(const YamlNode& root, const std::string& home) {
  if (!root.is_mapping()) refuse("configuration must be a mapping");
  RuntimeConfig c;

  if (const YamlNode* ec = root.get("external-controller"); ec && !ec->is_null()) {
    auto text = ec->text();
    if (!text) refuse("invalid external-controller");
    auto colon = text->rfind(':');
    if (colon == std::string::npos) refuse("invalid external-controller: missing port");
    std::string host = text->substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "0.0.0.0";
    if (!is_loopback_host(host)) {
      refuse(fmt::format(
          "external-controller {}: the stand-in core listens on loopback addresses only", *text));
    }
    int port = 0;
    try {
      port = std::stoi(text->substr(colon + 1));
    } catch (...) {
      refuse("invalid external-controller port");
    }
    if (port < 0 || port > 65535) refuse("invalid external-controller port");
    c.controller_host = host == "localhost" ? "127.0.0.1" : host;
    c.controller_port = static_cast<std::uint16_t>(port);
    c.has_controller = true;
  }
  if (const YamlNode* s = root.get("secret"); s && !s->is_null()) {
    if (!s->text()) refuse("invalid secret");
    c.secret = *s->text();
  }
  c.mixed_port = port_of(root.get("mixed-port"), "mixed-port");
  if (const YamlNode* m = root.get("mode"); m && !m->is_null()) {
    std::string mode = lower(m->text().value_or(""));
    if (mode != "rule" && mode != "global" && mode != "direct") {
      refuse(fmt::format("invalid mode: {}", m->text().value_or("")));
    }
    c.mode = mode;
  }
  c.ipv6 = flag_of(root.get("ipv6"), "ipv6", true);

  if (const YamlNode* tun = root.get("tun"); tun && !tun->is_null()) {
    if (!tun->is_mapping()) refuse("invalid tun: expected a mapping");
    c.tun.enable = flag_of(tun->get("enable"), "tun.enable", false);
    if (const YamlNode* stack = tun->get("stack")) c.tun.stack = stack->text().value_or("");
    c.tun.auto_route = flag_of(tun->get("auto-route"), "tun.auto-route", false);
    c.tun.auto_detect_interface =
        flag_of(tun->get("auto-detect-interface"), "tun.auto-detect-interface", false);
  }

  if (const YamlNode* dns = root.get("dns"); dns && !dns->is_null()) {
    if (!dns->is_mapping()) refuse("invalid dns: expected a mapping");
    c.dns.enable = flag_of(dns->get("enable"), "dns.enable", false);
    if (const YamlNode* mode = dns->get("enhanced-mode")) {
      std::string m = mode->text().value_or("");
      if (!m.empty() && m != "fake-ip" && m != "redir-host" && m != "normal") {
        refuse(fmt::format("dns.enhanced-mode: unknown mode {}", m));
      }
      c.dns.fake_ip = m == "fake-ip";
    }
    if (const YamlNode* filter = dns->get("fake-ip-filter"); filter && filter->is_sequence()) {
      for (const auto& item : filter->items) {
        if (auto t = item.text()) c.dns.fake_ip_filter.push_back(*t);
      }
    }
  }

  NameSet names;
  c.proxies = read_proxy_list(root.get("proxies"), "proxy");
  for (const auto& p : c.proxies) {
    if (is_builtin_policy(p.name) || !names.insert(p.name).second) {
      refuse(fmt::format("proxy {} is the duplicate name", p.name));
    }
  }

  if (const YamlNode* providers = root.get("proxy-providers"); providers && !providers->is_null()) {
    if (!providers->is_mapping()) refuse("proxy-providers: expected a mapping");
    for (const auto& [name, node] : providers->members) {
      c.providers.push_back(read_provider(name, node, home));
    }
  }

  if (const YamlNode* groups = root.get("proxy-groups"); groups && !groups->is_null()) {
    if (!groups->is_sequence()) refuse("proxy-groups: expected a list");
    for (std::size_t i = 0; i < groups->items.size(); ++i) {
      const YamlNode& g = groups->items[i];
      std::string where = fmt::format("proxy group {}", i);
      if (!g.is_mapping()) refuse(where + ": expected a mapping");
      GroupEntry entry;
      entry.name = required_text(g, "name", where);
      entry.type = group_display_type(required_text(g, "type", "proxy group " + entry.name));
      if (const YamlNode* url = g.get("url")) entry.test_url = url->text().value_or("");
      if (const YamlNode* es = g.get("expected-status"))
        entry.expected_status = es->text().value_or("");
      if (is_builtin_policy(entry.name) || !names.insert(entry.name).second) {
        refuse(fmt::format("proxy group {}: the duplicate name", entry.name));
      }
      c.groups.push_back(std::move(entry));
    }
    // Members are checked once every name is known (groups may name later groups).
    for (std::size_t i = 0; i < groups->items.size(); ++i) {
      const YamlNode& g = groups->items[i];
      GroupEntry& entry = c.groups[i];
      if (const YamlNode* members = g.get("proxies"); members && !members->is_null()) {
        if (!members->is_sequence())
          refuse(fmt::format("proxy group {}: proxies must be a list", entry.name));
        entry.members.reserve(members->items.size());
        for (const auto& m : members->items) {
          static const std::string kNoName;
          const std::string* text = m.scalar_text();
          const std::string& member = text ? *text : kNoName;
          if (!is_builtin_policy(member) && !names.contains(member)) {
            refuse(fmt::format("proxy group {}: '{}' not found", entry.name, member));
          }
          entry.members.push_back(member);
        }
      }
      bool uses = false;
      if (const YamlNode* use = g.get("use"); use && !use->is_null()) {
        if (!use->is_sequence())
          refuse(fmt::format("proxy group {}: use must be a list", entry.name));
        for (const auto& u : use->items) {
          std::string provider = u.text().value_or("");
          auto it = std::find_if(c.providers.begin(), c.providers.end(),
                                 [&](const ProviderEntry& p) { return p.name == provider; });
          if (it == c.providers.end()) {
            refuse(
                fmt::format("proxy group {}: proxy provider {} not found", entry.name, provider));
          }
          uses = true;
          for (const auto& node : it->proxies)
            entry.members.push_back(node.name);
        }
      }
      if (entry.members.empty() && !uses) {
        refuse(fmt::format("proxy group {}: `use` or `proxies` missing", entry.name));
      }
    }
  }

  std::set<std::string, std::less<>> rule_sets;
  if (const YamlNode* rp = root.get("rule-providers"); rp && rp->is_mapping()) {
    for (const auto& [name, node] : rp->members)
      rule_sets.insert(name);
  }
  if (const YamlNode* rules = root.get("rules"); rules && !rules->is_null()) {
    if (!rules->is_sequence()) refuse("rules: expected a list");
    for (std::size_t i = 0; i < rules->items.size(); ++i) {
      auto text = rules->items[i].text();
      if (!text) refuse(fmt::format("rules[{}]: expected a string", i));
      RuleEntry rule = read_rule(*text, i);
      if (rule.type != "SUB-RULE" && !is_builtin_policy(rule.target) &&
          !names.contains(rule.target)) {
        refuse(fmt::format("rules[{}] [{}] error: proxy [{}] not found", i, *text, rule.target));
      }
      if (rule.type == "RULE-SET" && !rule_sets.contains(rule.payload)) {
        refuse(
            fmt::format("rules[{}] [{}] error: rule set [{}] not found", i, *text, rule.payload));
      }
      c.rules.push_back(std::move(rule));
    }
  }

  if (const YamlNode* listeners = root.get("listeners"); listeners && !listeners->is_null()) {
    if (!listeners->is_sequence()) refuse("listeners: expected a list");
    for (std::size_t i = 0; i < listeners->items.size(); ++i) {
      const YamlNode& l = listeners->items[i];
      std::string where = fmt::format("listener {}", i);
      if (!l.is_mapping()) refuse(where + ": expected a mapping");
      ListenerEntry entry;
      entry.name = required_text(l, "name", where);
      entry.type = required_text(l, "type", "listener " + entry.name);
      if (entry.type != "mixed" && entry.type != "http" && entry.type != "socks") {
        refuse(fmt::format("listener {}: unsupported type {}", entry.name, entry.type));
      }
      entry.listen = l.get("listen") ? l.get("listen")->text().value_or("127.0.0.1") : "127.0.0.1";
      if (!is_loopback_host(entry.listen)) {
        refuse(fmt::format("listener {}: the stand-in core listens on loopback addresses only",
                           entry.name));
      }
      entry.port = port_of(l.get("port"), "listener port");
      if (entry.port == 0) refuse(fmt::format("listener {}: missing port", entry.name));
      if (const YamlNode* proxy = l.get("proxy"); proxy && proxy->text()) {
        if (!is_builtin_policy(*proxy->text()) && !names.contains(*proxy->text())) {
          refuse(fmt::format("listener {}: proxy {} not found", entry.name, *proxy->text()));
        }
        entry.proxy = *proxy->text();
      }
      c.listeners.push_back(std::move(entry));
    }
  }
  return c;
}

}  // namespace

bool is_builtin_policy(std::string_view name) {
  return name == "DIRECT" || name == "REJECT" || name == "REJECT-DROP" || name == "PASS" ||
         name == "COMPATIBLE" || name == "PASS-RULE" || name == "GLOBAL";
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

std::string rule_display_type(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> names{
      {"DOMAIN", "Domain"},
      {"DOMAIN-SUFFIX", "DomainSuffix"},
      {"DOMAIN-KEYWORD", "DomainKeyword"},
      {"DOMAIN-REGEX", "DomainRegex"},
      {"DOMAIN-WILDCARD", "DomainWildcard"},
      {"GEOSITE", "GeoSite"},
      {"GEOIP", "GeoIP"},
      {"SRC-GEOIP", "SrcGeoIP"},
      {"IP-ASN", "IPASN"},
      {"SRC-IP-ASN", "SrcIPASN"},
      {"IP-CIDR", "IPCIDR"},
      {"IP-CIDR6", "IPCIDR"},
      {"SRC-IP-CIDR", "SrcIPCIDR"},
      {"IP-SUFFIX", "IPSuffix"},
      {"SRC-IP-SUFFIX", "SrcIPSuffix"},
      {"SRC-PORT", "SrcPort"},
      {"DST-PORT", "DstPort"},
      {"IN-PORT", "InPort"},
      {"IN-TYPE", "InType"},
      {"IN-USER", "InUser"},
      {"IN-NAME", "InName"},
      {"PROCESS-NAME", "Process"},
      {"PROCESS-PATH", "ProcessPath"},
      {"PROCESS-NAME-REGEX", "ProcessNameRegex"},
      {"PROCESS-PATH-REGEX", "ProcessPathRegex"},
      {"NETWORK", "Network"},
      {"UID", "Uid"},
      {"DSCP", "DSCP"},
      {"RULE-SET", "RuleSet"},
      {"AND", "AND"},
      {"OR", "OR"},
      {"NOT", "NOT"},
      {"SUB-RULE", "SubRules"},
      {"MATCH", "Match"}};
  auto it = names.find(type);
  return it == names.end() ? std::string(type) : it->second;
}

std::variant<RuntimeConfig, ConfigError> load_config(std::string_view text,
                                                     const std::string& home) {
  auto parsed = parse_yaml(text);
  if (auto* err = std::get_if<YamlError>(&parsed)) return ConfigError{err->message};
  try {
    return read_config(std::get<YamlNode>(parsed), home);
  } catch (Invalid& e) {
    return ConfigError{std::move(e.message)};
  }
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace stand_in
