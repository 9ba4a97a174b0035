#pragma once

// The user's routing rules: the whole rule set of one profile (custom rules,
// their order, the profile's shortcut switches) and the settings-wide
// shortcut switches. Both live in settings.json and are merged into the
// runtime configuration when it is generated; the subscription's own file is
// never touched. A save commits settings.json with the regenerated
// configuration (config_commit.hpp). A revision of the rule set keeps one
// client from overwriting another's edits.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-core/rules/profile_rules.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kRulesChanged[] =
    "规则已被另一客户端修改，草稿已保留；请刷新并检查修改后重新应用";

// Replaces the rule set of profile `id`. With `expected`, refused with
// "规则已被另一客户端修改，草稿已保留；请刷新并检查修改后重新应用" unless it is
// the revision of the current set (checked first). Then "订阅不存在", the rule
// set's and the settings' checks, the profile's file, the commit (the core
// reloaded when `id` is the active profile). Logs
// "[客户端] 规则已校验并保存；原始订阅文件保留".
boost::asio::awaitable<core::Result<void>> save_rules(Engine& engine, std::string id,
                                                      core::ProfileRules rules,
                                                      std::optional<std::string> expected);

// The settings-wide shortcut switches, applied to the active profile:
// "请先关闭 Claude 保护，再修改快捷规则", the settings' checks, "请先选择订阅配置".
// Logs "[客户端] 订阅附加规则已保存并应用".
boost::asio::awaitable<core::Result<void>> apply_rule_overrides(Engine& engine,
                                                                core::RuleOverrides overrides);

}  // namespace vantrell::runtime
