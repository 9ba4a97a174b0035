#include "client-core/config/runtime_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "client-core/claude/protection_config.hpp"
#include "client-core/codec/ip_address.hpp"
#include "client-core/config/dns_section.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/config/subscription_config.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/rules/rule_list.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/yaml/yaml_writer.hpp"

namespace vantrell::core {

namespace {

constexpr std::string_view kRulesNotList = "订阅 rules 必须是规则列表";
constexpr std::string_view kRuleNotString = "订阅规则必须是字符串";

// Every geodata address points here: the core never downloads geodata itself.
constexpr std::string_view kOfflineGeodataUrl = "http://127.0.0.1:1/offline";

constexpr std::array<std::string_view, 11> kUnsupportedKeys{"external-ui",
                                                            "external-ui-url",
                                                            "external-controller-tls",
                                                            "external-controller-unix",
                                                            "external-controller-pipe",
                                                            "external-controller-cors",
                                                            "external-doh-server",
                                                            "tunnels",
                                                            "authentication",
                                                            "vnl-application-rules",
                                                            "iptables"};

// A key the core would read as another key than ours ("!!binary
// ZXh0ZXJuYWwtdWk=" is "external-ui" to it) cannot be found by name.
constexpr std::string_view kKeysNotPlain = "订阅配置的键必须是不带标签的文本";

// The mappings whose keys the builder removes or sets, below the top level.
constexpr std::array<std::string_view, 6> kControlledSections{
    "ntp", "tun", "sniffer", "dns", "rule-providers", "proxy-providers"};

constexpr std::array<std::string_view, 7> kBuiltinPolicies{
    "DIRECT", "REJECT", "REJECT-DROP", "COMPATIBLE", "PASS", "PASS-RULE", "GLOBAL"};

bool has_plain_keys(const YamlMapping& mapping) {
  return std::none_of(mapping.begin(), mapping.end(), [](const YamlEntry& entry) {
    return entry.key.is_tagged() || entry.key.is_mapping() || entry.key.is_sequence();
  });
}

const YamlMapping* mapping_under(const YamlMapping& parent, std::string_view key) {
  const YamlValue* value = parent.find(key);
  return value ? value->if_mapping() : nullptr;
}

// Every mapping the builder removes keys from or sets keys in must have keys
// the core reads as they are: no tagged keys, no collections as keys. (Merge
// keys were resolved when the subscription was read, and quoted keys are
// found by their text.)
Result<void> check_controlled_keys(const YamlMapping& document) {
  std::vector<const YamlMapping*> mappings{&document};
  for (std::string_view key : kControlledSections) {
    if (const YamlMapping* section = mapping_under(document, key)) mappings.push_back(section);
  }
  if (const YamlMapping* sniffer = mapping_under(document, "sniffer")) {
    if (const YamlMapping* sniff = mapping_under(*sniffer, "sniff")) {
      mappings.push_back(sniff);
      for (std::string_view protocol : {"HTTP", "TLS", "QUIC"}) {
        if (const YamlMapping* entry = mapping_under(*sniff, protocol)) mappings.push_back(entry);
      }
    }
  }
  if (const YamlMapping* providers = mapping_under(document, "proxy-providers")) {
    for (const YamlEntry& provider : *providers) {
      const YamlMapping* m = provider.value.if_mapping();
      if (!m) continue;
      mappings.push_back(m);
      if (const YamlMapping* override = mapping_under(*m, "override")) mappings.push_back(override);
    }
  }
  for (std::string_view key : {"proxies", "proxy-groups"}) {
    const YamlValue* list = document.find(key);
    const YamlSequence* items = list ? list->if_sequence() : nullptr;
    if (!items) continue;
    for (const YamlValue& item : *items) {
      if (const YamlMapping* m = item.if_mapping()) mappings.push_back(m);
    }
  }
  for (const YamlMapping* m : mappings) {
    if (!has_plain_keys(*m)) return fail(std::string(kKeysNotPlain));
  }
  return {};
}

// Takes "rules" out of the document: absent or null is an empty list.
Result<YamlSequence> take_rules(YamlMapping& document) {
  std::optional<YamlValue> taken = document.remove("rules");
  if (!taken || taken->is_null()) return YamlSequence();
  if (YamlSequence* items = taken->if_sequence()) return std::move(*items);
  return fail(std::string(kRulesNotList));
}

// The shortcut rules switched on in the settings, in front of the
// subscription's rules, except those the subscription already holds.
Result<void> apply_shortcut_rules(YamlMapping& document, const ShortcutFlags& flags) {
  if (std::none_of(flags.begin(), flags.end(), [](bool on) { return on; })) return {};
  auto items = take_rules(document);
  if (!items) return std::unexpected(std::move(items.error()));
  YamlSequence rules;
  rules.reserve(items->size() + flags.size());
  for (std::size_t i = 0; i < SHORTCUT_RULES.size(); ++i) {
    if (!flags[i]) continue;
    const bool held = std::any_of(items->begin(), items->end(), [&](const YamlValue& item) {
      const std::string* line = item.if_string();
      return line && same_rule(*line, SHORTCUT_RULES[i]);
    });
    if (!held) rules.emplace_back(SHORTCUT_RULES[i]);
  }
  for (YamlValue& item : *items) {
    if (!item.is_string()) return fail(std::string(kRuleNotString));
    rules.push_back(std::move(item));
  }
  document.set("rules", YamlValue(std::move(rules)));
  return {};
}

// Every override rule must name a policy, sub-rule and rule provider that the
// configuration has.
Result<void> check_override_rules(const YamlMapping& document,
                                  const std::vector<std::string>& rules, std::string_view list,
                                  const std::unordered_set<std::string>& policies,
                                  const YamlMapping* providers) {
  const YamlValue* sub_rules_value = document.find("sub-rules");
  const YamlMapping* sub_rules = sub_rules_value ? sub_rules_value->if_mapping() : nullptr;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    auto parsed = parse_rule(rules[i], false);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const std::string location = fmt::format("{}[{}]", list, i + 1);
    if (parsed->kind == "SUB-RULE") {
      if (!sub_rules || !sub_rules->contains(parsed->policy)) {
        return fail(location + " 引用的子规则不存在：" + parsed->policy);
      }
      continue;
    }
    if (!policies.contains(parsed->policy)) {
      return fail(location + " 引用的策略不存在：" + parsed->policy);
    }
    if (parsed->kind == "RULE-SET" && (!providers || !providers->contains(parsed->payload))) {
      return fail(location + " 引用的规则集不存在：" + parsed->payload);
    }
  }
  return {};
}

YamlSequence rule_values(const std::vector<std::string>& rules) {
  YamlSequence out;
  out.reserve(rules.size());
  for (const std::string& rule : rules)
    out.emplace_back(rule);
  return out;
}

Result<void> apply_global_override(YamlMapping& document, const GlobalOverride& override) {
  if (override.rule_providers.empty() && override.prepend_rules.empty() &&
      override.append_rules.empty()) {
    return {};
  }
  std::optional<YamlMapping> providers;
  std::optional<YamlValue> taken = document.remove("rule-providers");
  if (!taken || taken->is_null()) {
    if (!override.rule_providers.empty()) providers.emplace();
  } else if (YamlMapping* mapping = taken->if_mapping()) {
    providers = std::move(*mapping);
  } else {
    return fail("rule-providers 必须是配置对象");
  }
  for (const YamlEntry& provider : override.rule_providers) {
    if (providers->contains(provider.key)) {
      return fail("全局规则集与订阅同名：" + provider.key.as_string());
    }
    providers->set(provider.key, provider.value);
  }

  auto rules = take_rules(document);
  if (!rules) return std::unexpected(std::move(rules.error()));

  std::unordered_set<std::string> policies;
  for (std::string_view name : kBuiltinPolicies)
    policies.emplace(name);
  for (std::string_view key : {"proxies", "proxy-groups"})
    for (std::string& name : named_entries(document, key))
      policies.insert(std::move(name));
  const YamlMapping* known_providers = providers ? &*providers : nullptr;
  if (auto ok = check_override_rules(document, override.prepend_rules, "prepend-rules", policies,
                                     known_providers);
      !ok) {
    return ok;
  }
  if (auto ok = check_override_rules(document, override.append_rules, "append-rules", policies,
                                     known_providers);
      !ok) {
    return ok;
  }

  const std::size_t match = find_match_rule_index(*rules).value_or(rules->size());
  YamlSequence append = rule_values(override.append_rules);
  rules->insert(rules->begin() + static_cast<std::ptrdiff_t>(match),
                std::make_move_iterator(append.begin()), std::make_move_iterator(append.end()));
  YamlSequence prepend = rule_values(override.prepend_rules);
  rules->insert(rules->begin(), std::make_move_iterator(prepend.begin()),
                std::make_move_iterator(prepend.end()));

  if (providers) document.set("rule-providers", YamlValue(std::move(*providers)));
  if (!rules->empty()) document.set("rules", YamlValue(std::move(*rules)));
  return {};
}

void set_ports(YamlMapping& document, const Settings& settings) {
  for (std::string_view key : {"port", "socks-port", "redir-port", "tproxy-port"})
    document.set(key, YamlValue(0));
  document.set("mixed-port", YamlValue(settings.mixed_port));
  document.set("external-controller",
               YamlValue(fmt::format("127.0.0.1:{}", settings.controller_port)));
  document.set("secret", YamlValue(settings.secret));
}

Result<void> set_direct_download_listener(YamlMapping& document, const Settings& settings) {
  const std::uint16_t port = settings.direct_download_port;
  if (port == 0 || settings.claude_protection) return {};
  if (port == settings.controller_port || port == settings.mixed_port) {
    return fail("直连下载端口不能与控制或代理端口相同");
  }
  YamlMapping listener;
  listener.set("name", YamlValue(kDirectDownloadListener));
  listener.set("type", YamlValue("mixed"));
  listener.set("listen", YamlValue("127.0.0.1"));
  listener.set("port", YamlValue(port));
  listener.set("proxy", YamlValue("DIRECT"));
  listener.set("udp", YamlValue(true));
  YamlSequence listeners;
  listeners.emplace_back(std::move(listener));
  document.set("listeners", YamlValue(std::move(listeners)));
  return {};
}

void set_fixed_settings(YamlMapping& document, const Settings& settings) {
  document.set("allow-lan", YamlValue(false));
  document.set("bind-address", YamlValue("127.0.0.1"));
  document.set("mode", YamlValue(settings.run_mode));
  document.set("log-level", YamlValue("info"));
  document.set("find-process-mode", YamlValue("off"));
  document.set("tcp-concurrent", YamlValue(true));
  document.set("unified-delay", YamlValue(true));
  document.set("keep-alive-interval", YamlValue(30));
  document.set("ipv6", YamlValue(settings.ipv6));
  document.set("geodata-loader", YamlValue("memconservative"));
  document.set("geo-auto-update", YamlValue(false));
  YamlMapping geox;
  for (std::string_view key : {"geoip", "geosite", "mmdb", "asn"})
    geox.set(key, YamlValue(kOfflineGeodataUrl));
  document.set("geox-url", YamlValue(std::move(geox)));
}

// "1.1.1.1" becomes "1.1.1.1:53" and "::1" "[::1]:53"; the unspecified
// addresses, addresses with a port and everything else stay.
void add_hijack_port(YamlValue& item) {
  const std::string* text = item.if_string();
  if (!text) return;
  const auto ip = IpAddress::parse(*text);
  if (!ip) return;
  const bool unspecified = std::all_of(ip->bytes.begin(), ip->bytes.begin() + (ip->v6 ? 16 : 4),
                                       [](std::uint8_t b) { return b == 0; });
  if (unspecified) return;
  item = YamlValue(ip->v6 ? fmt::format("[{}]:53", *text) : fmt::format("{}:53", *text));
}

void set_tun(YamlMapping& document) {
  YamlMapping tun;
  if (std::optional<YamlValue> taken = document.remove("tun")) {
    if (YamlMapping* mapping = taken->if_mapping()) tun = std::move(*mapping);
  }
  tun.set("enable", YamlValue(false));
  tun.set("stack", YamlValue(kTunStack));
  tun.set("auto-route", YamlValue(true));
  tun.set("auto-detect-interface", YamlValue(true));
  if (YamlValue* hijack = tun.find("dns-hijack")) {
    if (YamlSequence* items = hijack->if_sequence()) {
      for (YamlValue& item : *items)
        add_hijack_port(item);
    }
  } else {
    YamlSequence any;
    any.emplace_back("any:53");
    tun.set("dns-hijack", YamlValue(std::move(any)));
  }
  document.set("tun", YamlValue(std::move(tun)));
}

// The mapping under `key`, created empty when absent or null; nullptr when
// the key holds another kind.
YamlMapping* mapping_at(YamlMapping& parent, std::string_view key) {
  YamlValue* value = parent.find(key);
  if (!value || value->is_null()) value = &parent.set(key, YamlValue(YamlMapping()));
  return value->if_mapping();
}

YamlSequence numbers_and_texts(std::initializer_list<YamlValue> items) {
  return YamlSequence(items);
}

Result<void> set_sniffer(YamlMapping& document) {
  YamlMapping* sniffer = mapping_at(document, "sniffer");
  if (!sniffer) return fail("订阅 sniffer 必须是配置对象");
  sniffer->set("enable", YamlValue(true));
  sniffer->set("parse-pure-ip", YamlValue(true));
  sniffer->set("force-dns-mapping", YamlValue(false));
  sniffer->set("force-domain", YamlValue(YamlSequence()));
  sniffer->set("override-destination", YamlValue(false));
  YamlMapping* sniff = mapping_at(*sniffer, "sniff");
  if (!sniff) return fail("订阅 sniff 必须是配置对象");
  for (std::string_view protocol : {"HTTP", "TLS", "QUIC"}) {
    YamlMapping* entry = mapping_at(*sniff, protocol);
    if (!entry) return fail("订阅嗅探协议必须是配置对象");
    if (!entry->contains("ports")) {
      entry->set("ports", YamlValue(protocol == "HTTP"
                                        ? numbers_and_texts({YamlValue(80), YamlValue("8080-8880")})
                                        : numbers_and_texts({YamlValue(443), YamlValue(8443)})));
    }
    entry->set("override-destination", YamlValue(false));
  }
  return {};
}

Result<void> set_dns_and_protection(YamlMapping& document, const Settings& settings) {
  auto started = prepare_dns_section(document, settings);
  if (!started) return std::unexpected(std::move(started.error()));
  if (auto protected_ = protection_config(document, settings); !protected_) return protected_;
  if (*started || settings.claude_protection) {
    return apply_fake_ip_filter(document, fake_ip_filter_exclusions(settings));
  }
  return {};
}

}  // namespace

RunningState built_running_state(const Settings& settings) {
  return RunningState{settings.run_mode, false};
}

Result<std::string> build_runtime_config(std::string_view subscription_text,
                                         const Settings& settings,
                                         const std::optional<ProfileRules>& profile_rules,
                                         bool builtin,
                                         const std::optional<GlobalOverride>& global_override,
                                         const std::optional<RunningState>& running) {
  if (auto valid = validate_settings(settings); !valid) return std::unexpected(valid.error());
  auto parsed = parse_subscription_config(subscription_text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  YamlMapping& document = *parsed;
  if (auto plain = check_controlled_keys(document); !plain) return std::unexpected(plain.error());

  if (profile_rules) {
    if (auto ok = apply_profile_rules(document, *profile_rules, builtin); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  } else if (!builtin) {
    if (auto ok = apply_shortcut_rules(document, settings.rule_overrides.enabled); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  if (global_override && !builtin) {
    if (auto ok = apply_global_override(document, *global_override); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  drop_unsupported_keys_and_listeners(document);
  set_ports(document, settings);
  if (auto ok = set_direct_download_listener(document, settings); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  set_fixed_settings(document, settings);
  set_tun(document);
  if (auto ok = set_sniffer(document); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = set_dns_and_protection(document, settings); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // A protection needs UDP for the traffic it pins to its node.
  if (auto ok = apply_udp_setting(document, settings.udp || settings.claude_protection); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (running) {
    // Both keys exist by now (set_fixed_settings, set_tun): set in place.
    document.set("mode", YamlValue(running->mode));
    if (YamlValue* tun = document.find("tun")) {
      if (YamlMapping* switches = tun->if_mapping())
        switches->set("enable", YamlValue(running->tun));
    }
  }
  // The text must stay within what the engine reads back as the runtime
  // configuration; deep nesting alone can make a small subscription's
  // block-style text many times larger.
  auto text = emit_yaml(document, YamlWriteOptions{.size_hint = subscription_text.size() + 4096,
                                                   .max_bytes = kSixtyFourMiB});
  if (!text && text.error().payload<YamlTextTooLong>()) {
    return fail(size_limit_message(kSixtyFourMiB));
  }
  return text;
}

Result<std::string> generate_runtime_config(std::string_view subscription_text,
                                            const Settings& settings) {
  return build_runtime_config(subscription_text, settings, std::nullopt, false, std::nullopt);
}

void drop_unsupported_keys(YamlMapping& document) {
  for (std::string_view key : kUnsupportedKeys)
    document.remove(key);
  if (YamlValue* ntp = document.find("ntp")) {
    if (YamlMapping* m = ntp->if_mapping()) m->set("write-to-system", YamlValue(false));
  }
}

void drop_unsupported_keys_and_listeners(YamlMapping& document) {
  drop_unsupported_keys(document);
  document.remove("listeners");
}

Result<void> apply_udp_setting(YamlMapping& document, bool udp) {
  if (YamlValue* proxies = document.find("proxies")) {
    if (YamlSequence* items = proxies->if_sequence()) {
      for (YamlValue& item : *items) {
        if (YamlMapping* proxy = item.if_mapping()) proxy->set("udp", YamlValue(udp));
      }
    }
  }
  if (YamlValue* groups = document.find("proxy-groups")) {
    if (YamlSequence* items = groups->if_sequence()) {
      for (YamlValue& item : *items) {
        if (YamlMapping* group = item.if_mapping()) group->set("disable-udp", YamlValue(!udp));
      }
    }
  }
  if (YamlValue* value = document.find("proxy-providers")) {
    if (YamlMapping* providers = value->if_mapping()) {
      const std::string expression = udp ? ".udp = true" : ".udp = false";
      for (std::size_t i = 0; i < providers->size(); ++i) {
        YamlMapping* provider = providers->value_at(i).if_mapping();
        if (!provider) continue;
        YamlMapping* override = mapping_at(*provider, "override");
        if (!override) return fail("代理集合 override 必须是配置对象");
        override->set("udp", YamlValue(udp));
        YamlValue* expr = override->find("override-expr");
        if (!expr || expr->is_null()) continue;
        YamlSequence* items = expr->if_sequence();
        if (!items) return fail("代理集合 override-expr 必须是列表");
        const std::string* last = items->empty() ? nullptr : items->back().if_string();
        if (!last || *last != expression) items->emplace_back(expression);
      }
    }
  }
  return {};
}

Error apply_failure(std::uint8_t outcome, std::uint8_t stage, const Error& cause) {
  ApplyFailure failure;
  if (stage <= static_cast<std::uint8_t>(ApplyStage::commit)) {
    failure.stage = static_cast<ApplyStage>(stage);
  }
  failure.io = io_failure_of(cause);
  failure.rollback = static_cast<RollbackOutcome>(std::min<std::uint8_t>(outcome, 3));
  const RollbackOutcome rollback = failure.rollback;
  std::string text = apply_error_text(failure);
  return cause.context(std::move(text))
      .with_payload(std::move(failure))
      .context(std::string(rollback_outcome_text(rollback)))
      .with_payload(rollback);
}

std::uint8_t rollback_outcome_value(bool files_restored, bool runtime_restored) {
  return static_cast<std::uint8_t>((files_restored ? 0 : 1) + (runtime_restored ? 0 : 2));
}

std::string apply_error_text(const ApplyFailure& failure) {
  return failure_details_text(FailureDetails{failure.stage, failure.io});
}

}  // namespace vantrell::core
