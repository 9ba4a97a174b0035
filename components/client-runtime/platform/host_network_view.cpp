#include "client-runtime/platform/host_network_view.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "client-core/codec/json.hpp"
#include "client-runtime/platform/host_network.hpp"

namespace vantrell::runtime {

using core::JsonValue;

namespace {

constexpr const char* kFamilies[] = {"ipv4", "ipv6"};

bool state_is(const JsonValue* value, std::string_view state) {
  if (!value) return false;
  const JsonValue* s = value->find("state");
  return s && s->is_string() && s->as_string() == state;
}

bool route_kind(const JsonValue* route, std::string_view kind) {
  if (!state_is(route, "observed")) return false;
  const JsonValue* k = route->find("kind");
  return k && k->is_string() && k->as_string() == kind;
}

bool is_true(const JsonValue* value) {
  return value && value->is_bool() && value->as_bool();
}

bool is_false(const JsonValue* value) {
  return value && value->is_bool() && !value->as_bool();
}

bool has_warning(const JsonValue& facts, std::string_view code) {
  const JsonValue* warnings = facts.find("warnings");
  if (!warnings || !warnings->is_array()) return false;
  return std::any_of(warnings->as_array().begin(), warnings->as_array().end(),
                     [&](const JsonValue& w) { return w.is_string() && w.as_string() == code; });
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string family_label(std::string_view family) {
  return family == "ipv4" ? "IPv4" : "IPv6";
}

std::string json_text(const JsonValue* value) {
  if (!value) return "null";
  return core::encode_json(*value).value_or("null");
}

struct Texts {
  const char* external;
  const char* unknown_mode;
  const char* sampled;
  const char* uid;
  const char* both;
  const char* unavailable;
  const char* item_separator;
  const char* holder_separator;
  const char* line;
  const char* holders;
  const char* all_complete;
  const char* all_incomplete;
  const char* user_complete;
  const char* user_incomplete;
};

constexpr Texts kChinese{
    "检测到流量经过外部 TUN，本程序的“关闭代理”无法关闭它",
    "检测到流量经过 TUN，本程序代理状态暂时无法读取",
    "TUN 已开启，但示例路由显示仍有流量绕过 TUN",
    "检测到 TUN 路由，但当前用户的 TCP/443 样本仍绕过 TUN",
    "检测到 TUN 路由异常，同时存在外部 TUN 接管",
    "未能读取具体接口",
    "；",
    "、",
    "{}（{}）。",
    "{}；持有进程 {}",
    "{}；跨用户扫描未找到持有进程",
    "{}；跨用户持有进程读取不完整",
    "{}；当前用户范围未发现持有进程，跨用户检查请运行 sudo vnl status --all-users",
    "{}；当前用户持有进程读取不完整，跨用户检查请运行 sudo vnl status --all-users"};

constexpr Texts kEnglish{
    "Traffic uses an external TUN; this app cannot turn it off",
    "Traffic uses TUN; this application's proxy status is unavailable",
    "TUN is enabled, but sampled routes bypass it",
    "TUN route detected, but the current user's TCP/443 sample bypasses it",
    "TUN routing issue and an external TUN detected",
    "Interface unavailable",
    "; ",
    ", ",
    "{} ({}).",
    "{}; Holders: {}",
    "{}; No holder found in the all-user scan",
    "{}; All-user scan incomplete",
    "{}; No holder found for the current user; run sudo vnl status --all-users to check all "
    "users",
    "{}; Current-user scan incomplete; run sudo vnl status --all-users to check all users"};

std::string tun_item(const JsonValue& facts, const std::string& interface, const Texts& t) {
  const JsonValue* holders = facts.find("tun_holders");
  const JsonValue* interfaces = holders ? holders->find("interfaces") : nullptr;
  const JsonValue* list = interfaces ? interfaces->find(interface) : nullptr;
  std::vector<std::string> texts;
  if (list && list->is_array()) {
    const auto& records = list->as_array();
    for (std::size_t i = 0; i < records.size() && i < 3; ++i) {
      if (auto text = tun_holder_text(records[i])) texts.push_back(*text);
    }
  }
  if (!texts.empty())
    return fmt::format(fmt::runtime(t.holders), interface, join(texts, t.holder_separator));
  const bool complete = state_is(holders, "complete");
  const JsonValue* scope = facts.find("holder_scope");
  const bool all_users = scope && scope->is_string() && scope->as_string() == "all_users";
  const char* pattern = all_users ? (complete ? t.all_complete : t.all_incomplete)
                                  : (complete ? t.user_complete : t.user_incomplete);
  return fmt::format(fmt::runtime(pattern), interface);
}

}  // namespace

bool ipv6_coverage_expected(const JsonValue& facts, bool wanted) {
  return wanted && !state_is(facts.find("ipv6_uplink"), "unavailable");
}

JsonValue host_network_warnings(JsonValue facts, std::optional<core::ProxyMode> mode,
                                std::optional<bool> expected) {
  const bool tun_mode = mode == core::ProxyMode::tun;
  const bool skip_ipv6 = tun_mode && expected == false;
  auto sample = [&](std::string_view family) -> const JsonValue* {
    if (family == "ipv6" && skip_ipv6) return nullptr;
    return uid_sample_family(facts, family);
  };
  const bool tun_seen = route_kind(sample("ipv4"), "tun") || route_kind(sample("ipv6"), "tun");
  const bool other_seen =
      route_kind(sample("ipv4"), "other") || route_kind(sample("ipv6"), "other");

  JsonValue::Array warnings;
  const bool own_tun =
      route_kind(facts.find("ipv4"), "tun") || route_kind(facts.find("ipv6"), "tun");
  if ((tun_seen || own_tun) && !tun_mode)
    warnings.emplace_back(mode ? "tun_owner_unconfirmed" : "tun_current_proxy_unknown");
  if (tun_mode && !tun_seen && other_seen) warnings.emplace_back("sample_routes_not_tun");
  if (tun_mode && tun_seen) {
    if (route_kind(sample("ipv4"), "other")) warnings.emplace_back("tun_ipv4_route_bypass");
    if (expected != false && route_kind(sample("ipv6"), "other"))
      warnings.emplace_back("tun_ipv6_route_bypass");
  }
  if (facts.find("tcp_uid_samples")) {
    for (const char* family : kFamilies) {
      if (std::string_view(family) == "ipv6" && skip_ipv6) continue;
      if (route_kind(facts.find(family), "tun") &&
          route_kind(uid_sample_family(facts, family), "other")) {
        warnings.emplace_back("tun_current_uid_route_bypass");
        break;
      }
    }
  }

  JsonValue::Object coverage;
  coverage.emplace("ipv4", JsonValue(true));
  coverage.emplace("ipv6", expected ? JsonValue(*expected) : JsonValue());
  coverage.emplace("source", JsonValue(expected ? "current_settings" : "unknown"));
  facts.as_object().insert_or_assign("coverage_expectations", JsonValue(std::move(coverage)));
  facts.as_object().insert_or_assign("warnings", JsonValue(std::move(warnings)));
  return facts;
}

JsonValue ipv6_coverage_view(JsonValue facts, std::optional<core::ProxyMode> mode,
                             const core::Settings* settings) {
  std::optional<bool> expected;
  std::string source = "unknown";
  if (settings) {
    const bool protection = settings->claude_protection.has_value();
    expected = ipv6_coverage_expected(facts, protection || settings->ipv6);
    if (state_is(facts.find("ipv6_uplink"), "unavailable"))
      source = "no_uplink_ipv6";
    else if (protection)
      source = "claude_protection";
    else if (settings->ipv6)
      source = "current_settings";
    else
      source = "ipv6_disabled";
  }
  JsonValue view = host_network_warnings(std::move(facts), mode, expected);
  view.as_object()["coverage_expectations"].as_object().insert_or_assign("source",
                                                                         JsonValue(source));
  return view;
}

std::optional<std::string> tun_holder_text(const JsonValue& holder) {
  const JsonValue* uid = holder.find("uid");
  const JsonValue* pid = holder.find("pid");
  if (!uid || !pid || !uid->is_unsigned() || !pid->is_unsigned()) return std::nullopt;
  std::string user = uid->as_unsigned() == 0 ? "root" : fmt::format("UID {}", uid->as_unsigned());
  return fmt::format("{} · PID {}", user, pid->as_unsigned());
}

std::optional<std::string> host_network_view(const JsonValue& facts, core::Language language) {
  const JsonValue* scope = facts.find("scope");
  const JsonValue* warnings = facts.find("warnings");
  if (!scope || !scope->is_string() || scope->as_string() != "current_network_namespace" ||
      !warnings || !warnings->is_array() || warnings->as_array().empty())
    return std::nullopt;
  const bool external = has_warning(facts, "tun_owner_unconfirmed") ||
                        has_warning(facts, "tun_current_proxy_unknown");
  const bool route_issue = has_warning(facts, "tun_current_uid_route_bypass") ||
                           has_warning(facts, "sample_routes_not_tun") ||
                           has_warning(facts, "tun_ipv4_route_bypass") ||
                           has_warning(facts, "tun_ipv6_route_bypass");
  if (!external && !route_issue) return std::nullopt;
  const Texts& t = language == core::Language::english ? kEnglish : kChinese;

  std::vector<std::string> items;
  std::vector<std::string> used;
  for (const char* family : kFamilies) {
    const JsonValue* route = uid_sample_family(facts, family);
    if (!state_is(route, "observed")) continue;
    const JsonValue* interface = route->find("interface");
    if (!interface || !interface->is_string()) continue;
    const std::string& name = interface->as_string();
    if (std::find(used.begin(), used.end(), name) != used.end()) continue;
    used.push_back(name);
    items.push_back(route_kind(route, "tun") ? tun_item(facts, name, t) : name);
  }
  if (items.empty()) {
    if (!route_issue) return std::nullopt;
    items.push_back(t.unavailable);
  }
  const char* headline = nullptr;
  if (has_warning(facts, "tun_current_uid_route_bypass"))
    headline = t.uid;
  else if (route_issue)
    headline = external ? t.both : t.sampled;
  else
    headline = has_warning(facts, "tun_current_proxy_unknown") ? t.unknown_mode : t.external;
  return fmt::format(fmt::runtime(t.line), headline, join(items, t.item_separator));
}

std::optional<std::string> tun_bypass_message(const JsonValue& facts, const JsonValue& config,
                                              bool force_ipv6) {
  const JsonValue* scope = facts.find("scope");
  if (!scope || !scope->is_string() || scope->as_string() != "current_network_namespace")
    return std::nullopt;
  const bool wanted = force_ipv6 || !is_false(config.find("ipv6"));
  const JsonValue* tun = config.find("tun");
  const bool auto_redirect = tun && is_true(tun->find("auto-redirect"));
  const bool samples = facts.find("tcp_uid_samples") != nullptr;

  std::vector<std::string> items;
  for (const char* family : kFamilies) {
    if (std::string_view(family) == "ipv6" && !ipv6_coverage_expected(facts, wanted)) continue;
    const JsonValue* route = nullptr;
    std::string sample;
    if (!auto_redirect && samples) {
      route = uid_sample_family(facts, family);
      sample = fmt::format("当前 UID {} 的 TCP/443 {} 样本", json_text(facts.find("observer_uid")),
                           family_label(family));
    } else {
      route = facts.find(family);
      sample = fmt::format("示例 {} 路由", family_label(family));
    }
    if (!route_kind(route, "other")) continue;
    const JsonValue* interface = route->find("interface");
    items.push_back(fmt::format(
        "{}仍经过 {}", sample,
        interface && interface->is_string() ? interface->as_string() : std::string("物理接口")));
  }
  if (items.empty()) return std::nullopt;
  return fmt::format("TUN 已开启，但{}；部分程序可能绕过 TUN，请导出诊断检查 UID、路由与 DNS 覆盖",
                     join(items, "，"));
}

TunInet6AddressState tun_inet6_address_state(const JsonValue& config) {
  const JsonValue* tun = config.find("tun");
  const JsonValue* address = tun ? tun->find("inet6-address") : nullptr;
  if (!address || address->is_null()) return TunInet6AddressState::unconfigured;
  if (address->is_array())
    return address->as_array().empty() ? TunInet6AddressState::unconfigured
                                       : TunInet6AddressState::configured;
  return TunInet6AddressState::other;
}

}  // namespace vantrell::runtime
