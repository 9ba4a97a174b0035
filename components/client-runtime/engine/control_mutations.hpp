#pragma once

// The small edits of the control commands "config-set" (one setting by its
// key) and "rule-change" (one edit of one profile's rules), computed on a
// copy: nothing is saved and the running core is not touched here. The
// dispatcher saves and applies the result (apply_settings, save_rules), and
// its protection gate asks apply_config_set for the would-be settings.
//
// Rules are named by a reference: the 1-based position in the profile's rule
// list ("3", "+3"), or a row's stable id; a custom rule's id may be written
// with or without its "c:" prefix.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/control/command.hpp"
#include "client-core/error/error.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "client-core/rules/rule_list.hpp"

namespace vantrell::runtime {

// The settings a "config-set" may change; every other one has a command of
// its own.
inline constexpr std::array<std::string_view, 22> kConfigSetKeys{
    "mixed_port",
    "secret",
    "dark",
    "theme_mode",
    "language",
    "accent_color",
    "text_scale",
    "tray_speed",
    "update_prereleases",
    "update_check_interval_minutes",
    "dns_override",
    "fake_ip",
    "fake_ip_exclusions",
    "fake_ip_disabled_defaults",
    "ipv6",
    "udp",
    "delay_interval_minutes",
    "subscription_update_interval_minutes",
    "node_sort",
    "proxy_groups_paginated",
    "profiles_paginated",
    "tui_node_sort",
};

// `current` with the member `key` of its JSON form set to `value`, read
// back, normalised and validated. "该设置不能直接修改；订阅、规则、模式和保护请使用对应命令"
// for a key not in kConfigSetKeys; the settings reader's text for a value of
// the wrong type or range; "请先开启 DNS 覆盖，再启用 Fake-IP" for Fake-IP without
// the DNS override (switching the override off also switches Fake-IP off);
// then the first failing check of the whole settings.
core::Result<core::Settings> apply_config_set(const core::Settings& current, std::string_view key,
                                              const core::JsonValue& value);

// The index in `list` that `reference` names: "规则序号超出范围" for a position
// outside 1..n, "未找到规则；使用 rule list 查看稳定 ID" for an id no row has.
core::Result<std::size_t> resolve_rule_reference(const std::vector<core::RuleRow>& list,
                                                 std::string_view reference);

// Applies `change` to `rules` (the rule set of `profile`, whose rows and
// builtin flag give the rule list). On failure `rules` may be half changed:
// the caller works on a copy and drops it. Failures: the references' errors,
// "规则位置超出范围", "订阅原规则只能调整顺序；快捷规则请使用 rule shortcut",
// "自定义规则 ID 无效", "未找到自定义规则", "快捷规则只适用于非内置订阅", and those of
// validate_rule, find_conflicting_rule and validate_profile_rules.
core::Result<void> apply_rule_change_to_rules(const core::control::RuleChange& change,
                                              const core::RuleDocumentSource& profile,
                                              core::ProfileRules& rules);

}  // namespace vantrell::runtime
