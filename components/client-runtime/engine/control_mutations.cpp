#include "client-runtime/engine/control_mutations.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/uuid.hpp"

namespace vantrell::runtime {

namespace rule_change = core::control::rule_change;

namespace {

constexpr char kKeyRefused[] = "该设置不能直接修改；订阅、规则、模式和保护请使用对应命令";
constexpr char kPositionOutOfRange[] = "规则序号超出范围";
constexpr char kRuleNotFound[] = "未找到规则；使用 rule list 查看稳定 ID";
constexpr char kPlaceOutOfRange[] = "规则位置超出范围";
constexpr char kNotCustom[] = "订阅原规则只能调整顺序；快捷规则请使用 rule shortcut";
constexpr char kCustomIdInvalid[] = "自定义规则 ID 无效";
constexpr char kCustomMissing[] = "未找到自定义规则";
constexpr char kShortcutRefused[] = "快捷规则只适用于非内置订阅";
constexpr std::string_view kCustomPrefix = "c:";

// The 1-based position a reference spells, when it spells one: one optional
// leading "+", then decimal digits only, fitting 64 bits.
std::optional<std::uint64_t> position_of(std::string_view reference) {
  if (reference.starts_with('+')) reference.remove_prefix(1);
  if (reference.empty()) return std::nullopt;
  if (!std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(reference.data(), reference.data() + reference.size(), value);
  if (error != std::errc() || end != reference.data() + reference.size()) return std::nullopt;
  return value;
}

std::vector<std::string> stable_ids(const std::vector<core::RuleRow>& list) {
  std::vector<std::string> ids;
  ids.reserve(list.size());
  for (const core::RuleRow& row : list)
    ids.push_back(row.id);
  return ids;
}

// The list entry a reference names, and the custom rule behind it.
struct CustomTarget {
  const core::RuleRow* row = nullptr;
  core::CustomRule* rule = nullptr;
};

core::Result<CustomTarget> custom_target(const std::vector<core::RuleRow>& list,
                                         std::string_view reference, core::ProfileRules& rules) {
  core::Result<std::size_t> index = resolve_rule_reference(list, reference);
  if (!index) return std::unexpected(std::move(index.error()));
  const core::RuleRow& row = list[*index];
  if (row.source != core::RuleSource::custom) return core::fail(kNotCustom);
  if (!row.id.starts_with(kCustomPrefix)) return core::fail(kCustomIdInvalid);
  const std::string_view id = std::string_view(row.id).substr(kCustomPrefix.size());
  for (core::CustomRule& rule : rules.custom)
    if (rule.id == id) return CustomTarget{&row, &rule};
  return core::fail(kCustomMissing);
}

struct ChangeApplier {
  const std::vector<core::RuleRow>& list;
  const core::RuleDocumentSource& profile;
  core::ProfileRules& rules;

  core::Result<void> operator()(const rule_change::Add& add) const {
    if (auto valid = core::validate_rule(add.raw); !valid)
      return std::unexpected(std::move(valid.error()));
    if (add.position < 1 || add.position > list.size() + 1) return core::fail(kPlaceOutOfRange);
    if (add.enabled) {
      if (auto free = core::find_conflicting_rule(list, add.raw, std::nullopt); !free) return free;
    }
    core::CustomRule rule{core::new_uuid_v4().to_string(), add.raw, add.enabled};
    std::vector<std::string> order = stable_ids(list);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(add.position - 1),
                 std::string(kCustomPrefix) + rule.id);
    rules.custom.push_back(std::move(rule));
    rules.order = std::move(order);
    return {};
  }

  core::Result<void> operator()(const rule_change::Move& move) const {
    core::Result<std::size_t> index = resolve_rule_reference(list, move.rule);
    if (!index) return std::unexpected(std::move(index.error()));
    if (move.position < 1 || move.position > list.size()) return core::fail(kPlaceOutOfRange);
    std::vector<std::string> order = stable_ids(list);
    std::string id = std::move(order[*index]);
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(*index));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(move.position - 1), std::move(id));
    rules.order = std::move(order);
    return {};
  }

  core::Result<void> operator()(const rule_change::Edit& edit) const {
    core::Result<CustomTarget> target = custom_target(list, edit.rule, rules);
    if (!target) return std::unexpected(std::move(target.error()));
    if (auto valid = core::validate_rule(edit.raw); !valid)
      return std::unexpected(std::move(valid.error()));
    if (target->rule->enabled) {
      if (auto free = core::find_conflicting_rule(list, edit.raw, target->row->id); !free)
        return free;
    }
    target->rule->rule = edit.raw;
    return {};
  }

  core::Result<void> operator()(const rule_change::Enable& enable) const {
    core::Result<CustomTarget> target = custom_target(list, enable.rule, rules);
    if (!target) return std::unexpected(std::move(target.error()));
    if (enable.enabled) {
      if (auto free = core::find_conflicting_rule(list, target->rule->rule, target->row->id); !free)
        return free;
    }
    target->rule->enabled = enable.enabled;
    return {};
  }

  core::Result<void> operator()(const rule_change::Remove& remove) const {
    core::Result<CustomTarget> target = custom_target(list, remove.rule, rules);
    if (!target) return std::unexpected(std::move(target.error()));
    const std::string id = target->rule->id;
    std::erase_if(rules.custom, [&](const core::CustomRule& c) { return c.id == id; });
    std::erase(rules.order, target->row->id);
    return {};
  }

  core::Result<void> operator()(const rule_change::Shortcut& shortcut) const {
    if (shortcut.index >= core::kShortcutRuleCount || profile.builtin)
      return core::fail(kShortcutRefused);
    rules.enabled[shortcut.index] = shortcut.enabled;
    return {};
  }
};

}  // namespace

core::Result<core::Settings> apply_config_set(const core::Settings& current, std::string_view key,
                                              const core::JsonValue& value) {
  if (std::find(kConfigSetKeys.begin(), kConfigSetKeys.end(), key) == kConfigSetKeys.end())
    return core::fail(kKeyRefused);
  auto object = core::to_json_value(current);
  if (!object) return core::fail(object.error().text());
  // Clients clear the language choice with null; settings.json spells the
  // cleared choice "system".
  const bool cleared_language = key == "language" && value.is_null();
  object->as_object().insert_or_assign(std::string(key),
                                       cleared_language ? core::JsonValue("system") : value);
  auto next = core::decode_json_value<core::Settings>(std::move(*object));
  if (!next) return core::fail(next.error().text());
  if (key == "fake_ip" && next->fake_ip && !next->dns_override)
    return core::fail("请先开启 DNS 覆盖，再启用 Fake-IP");
  if (key == "dns_override" && !next->dns_override) next->fake_ip = false;
  core::normalize_settings(*next);
  if (auto valid = core::validate_settings(*next); !valid)
    return std::unexpected(std::move(valid.error()));
  return std::move(*next);
}

core::Result<std::size_t> resolve_rule_reference(const std::vector<core::RuleRow>& list,
                                                 std::string_view reference) {
  const bool id_only = reference.empty() || reference == "+" || reference == "-";
  if (!id_only) {
    if (auto position = position_of(reference)) {
      if (*position < 1 || *position > list.size()) return core::fail(kPositionOutOfRange);
      return static_cast<std::size_t>(*position - 1);
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view id = list[i].id;
    if (id == reference || (id.starts_with(kCustomPrefix) && id.substr(2) == reference)) return i;
  }
  return core::fail(kRuleNotFound);
}

core::Result<void> apply_rule_change_to_rules(const core::control::RuleChange& change,
                                              const core::RuleDocumentSource& profile,
                                              core::ProfileRules& rules) {
  const std::vector<core::RuleRow> list =
      core::build_rule_list(profile.rows, rules, profile.builtin).rows;
  if (auto applied = std::visit(ChangeApplier{list, profile, rules}, change); !applied)
    return applied;
  return core::validate_profile_rules(rules);
}

}  // namespace vantrell::runtime
