#include "desktop/presentation/rules_page.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "client-core/i18n/catalogue.hpp"
#include "client-core/rules/rule_list.hpp"
#include "desktop/application/application.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/presentation/pager.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/row_builders.hpp"
#include "desktop/presentation/search.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, core::kShortcutRuleCount>
    kShortcutLabels{{
        {"拦截广告", "Block ads"},
        {"私有域名直连", "Private domains direct"},
        {"私有 IP 直连", "Private IPs direct"},
        {"国内域名直连", "China domains direct"},
        {"国内 IP 直连", "China IPs direct"},
    }};

constexpr std::array<std::string_view, 4> kSourceFilterLabels{"全部来源", "自定义", "快捷规则",
                                                              "订阅"};

// The selected row: the first row whose id is the selected key.
const core::RuleRow* selected_row(const RulesPage& page) {
  if (!page.selected_key) return nullptr;
  const auto found = std::ranges::find(page.rows, *page.selected_key, &core::RuleRow::id);
  return found == page.rows.end() ? nullptr : &*found;
}

bool selected_rule_is_custom(const RulesPage& page) {
  const core::RuleRow* row = selected_row(page);
  if (row == nullptr || row->source != core::RuleSource::custom) return false;
  const std::string_view id = std::string_view(row->id).substr(row->id.starts_with("c:") ? 2 : 0);
  return std::ranges::any_of(page.draft.custom,
                             [&](const core::CustomRule& rule) { return rule.id == id; });
}

bool source_admitted(std::uint8_t filter, core::RuleSource source) {
  switch (filter) {
    case 1:
      return source == core::RuleSource::custom;
    case 2:
      return source == core::RuleSource::shortcut;
    case 3:
      return source == core::RuleSource::subscription;
    default:
      return true;
  }
}

// The profile whose rules are shown, when the profile list has it.
const core::Profile* shown_profile(const Application& app) {
  const auto& snapshot = app.rules_page.snapshot;
  if (!snapshot) return nullptr;
  const auto found = std::ranges::find(app.profiles, snapshot->profile_id, &core::Profile::id);
  return found == app.profiles.end() ? nullptr : &*found;
}

std::string warnings_text(const RulesPage& page, core::Language language) {
  std::string text;
  for (const std::string& warning : page.warnings) {
    if (!text.empty()) text += '\n';
    text += core::localize_rule_notice(warning, !core::uses_chinese(language));
  }
  return text;
}

void present_profile_choices(Pass& pass) {
  std::vector<protocol::TextPair> choices;
  std::vector<protocol::SharedString> names;
  for (const core::Profile& profile : pass.app.profiles) {
    const protocol::SharedString name(profile_display_name(profile, pass.language));
    choices.push_back(
        protocol::TextPair{.first = protocol::SharedString(profile.id), .second = name});
    names.push_back(name);
  }
  VANTRELL_PUT(pass.state, rule_profile_choices, std::move(choices));
  VANTRELL_PUT(pass.state, rule_profile_names, std::move(names));
  const core::Profile* shown = shown_profile(pass.app);
  VANTRELL_PUT(pass.state, rule_profile_name,
               shown != nullptr ? profile_display_name(*shown, pass.language) : std::string());
  VANTRELL_PUT(pass.state, rule_profile_id,
               shown != nullptr ? std::string_view(shown->id) : std::string_view());
}

void present_shortcuts(Pass& pass) {
  const RulesPage& page = pass.app.rules_page;
  const RulesSnapshot* snapshot = page.snapshot.get();
  std::vector<protocol::SharedString> labels;
  std::vector<bool> on;
  std::vector<bool> toggleable;
  for (std::size_t i = 0; i < core::kShortcutRuleCount; ++i) {
    const std::string_view label = pass.text(kShortcutLabels[i].first, kShortcutLabels[i].second);
    const bool covered = snapshot != nullptr && snapshot->document.included[i];
    labels.emplace_back(
        covered ? fmt::format(
                      fmt::runtime(pass.text("{} · 订阅已包含", "{} · Included in subscription")),
                      label)
                : std::string(label));
    toggleable.push_back(snapshot != nullptr && !snapshot->locked && !covered);
    on.push_back(snapshot != nullptr && (covered || page.draft.enabled[i]));
  }
  VANTRELL_PUT(pass.state, rule_shortcut_labels, std::move(labels));
  VANTRELL_PUT(pass.state, rule_shortcut_on, std::move(on));
  VANTRELL_PUT(pass.state, rule_shortcut_toggleable, std::move(toggleable));
}

void present_rule_list(Pass& pass) {
  const RulesPage& page = pass.app.rules_page;
  const std::vector<core::RuleRow>& all = page.rows;
  const bool filtered = page.source_filter != 0 || !pass.query.empty();
  // Positions (over all rules) of the rules the filter and the search keep;
  // without either, every rule in order.
  std::vector<std::uint64_t> kept;
  if (filtered) {
    for (std::uint64_t i = 0; i < all.size(); ++i) {
      if (source_admitted(page.source_filter, all[i].source) &&
          text_matches(all[i].raw, pass.query))
        kept.push_back(i);
    }
  }
  const std::uint64_t n = filtered ? kept.size() : all.size();
  const std::uint64_t start =
      page_window(pass.app.list_page, pass.language, pass.state, n, kRulesPerPage);
  std::vector<protocol::RuleRow> rows;
  for (std::uint64_t k = start; k < n && k < start + kRulesPerPage; ++k) {
    const std::uint64_t position = filtered ? kept[k] : k;
    rows.push_back(rule_row(position, all[position], page, pass.language));
  }
  protocol::replace_model_if_changed(pass.models.rule_rows, std::move(rows));
}

std::string_view rule_source_text(core::RuleSource source, core::Language language) {
  switch (source) {
    case core::RuleSource::subscription:
      return label_subscription(language);
    case core::RuleSource::shortcut:
      return label_rule_shortcuts(language);
    case core::RuleSource::custom:
      break;
  }
  return label_custom(language);
}

void present_switch_dialog(Pass& pass) {
  const PendingProfileSwitch& pending = *pass.app.rules_page.pending_profile_switch;
  const auto profile = std::ranges::find(pass.app.profiles, pending.profile_id, &core::Profile::id);
  const std::string name = profile != pass.app.profiles.end()
                               ? profile_display_name(*profile, pass.language)
                               : pending.profile_name;
  VANTRELL_PUT(pass.state, dialog_title, pass.text("切换规则配置？", "Switch rule configuration?"));
  VANTRELL_PUT(pass.state, dialog_body,
               pass.chinese()
                   ? fmt::format("当前未应用的草稿将丢弃，切换到“{}”。", name)
                   : fmt::format("Discard the unapplied draft and switch to “{}”.", name));
  VANTRELL_PUT(pass.state, dialog_confirm_label, pass.text("放弃并切换", "Discard and switch"));
}

void present_editor_dialog(Pass& pass) {
  const RuleEditor& editor = *pass.app.rules_page.editor;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, dialog_title, label_edit_rule(pass.language));
  VANTRELL_PUT(state, dialog_confirm_label, label_save_to_draft(pass.language));
  VANTRELL_PUT(state, rule_editor_text_view, editor.raw_mode);
  VANTRELL_PUT(state, rule_editor_text, editor.raw);
  VANTRELL_PUT(state, rule_editor_type, editor.kind);
  VANTRELL_PUT(state, rule_editor_payload, editor.payload);
  VANTRELL_PUT(state, rule_editor_policy, editor.policy);
  VANTRELL_PUT(state, rule_editor_position, editor.position);
  VANTRELL_PUT(state, rule_editor_no_resolve, editor.no_resolve);
  VANTRELL_PUT(state, rule_editor_enabled, editor.enabled);
  VANTRELL_PUT(state, dialog_error, core::localize_message(editor.error, pass.language));
}

void present_move_dialog(Pass& pass) {
  VANTRELL_PUT(pass.state, dialog_title, label_move_to_position(pass.language));
  VANTRELL_PUT(pass.state, dialog_confirm_label, label_move(pass.language));
  VANTRELL_PUT(pass.state, move_position_input, pass.app.rules_page.move_position_text);
}

void present_details_dialog(Pass& pass) {
  const core::RuleRow& rule = *selected_row(pass.app.rules_page);
  VANTRELL_PUT(pass.state, dialog_title, label_rule_details(pass.language));
  VANTRELL_PUT(pass.state, dialog_body,
               source_line_text(
                   pass.language, rule_source_text(rule.source, pass.language),
                   rule.enabled ? label_enabled(pass.language) : label_disabled(pass.language)));
  VANTRELL_PUT(pass.state, dialog_copy_text, rule.raw);
  VANTRELL_PUT(pass.state, rule_editor_enabled, rule.enabled);
}

}  // namespace

void present_rules_page(Pass& pass) {
  const RulesPage& page = pass.app.rules_page;
  protocol::ContractState& state = pass.state;
  const core::RuleRow* selected = selected_row(page);
  VANTRELL_PUT(state, rules_draft_dirty, draft_changed(page));
  VANTRELL_PUT(state, rule_selected, page.selected_key.has_value());
  VANTRELL_PUT(state, selected_rule_editable, selected_rule_is_custom(page));
  VANTRELL_PUT(state, rule_source_filter_label,
               kSourceFilterLabels[std::min<std::size_t>(page.source_filter, 3)]);
  VANTRELL_PUT(state, rules_messages_text, warnings_text(page, pass.language));
  VANTRELL_PUT(state, selected_rule_text,
               selected != nullptr ? std::string_view(selected->raw) : std::string_view());
  present_profile_choices(pass);
  std::vector<protocol::SharedString> types;
  if (page.snapshot && !page.snapshot->locked) types.assign(kRuleTypes.begin(), kRuleTypes.end());
  VANTRELL_PUT(state, rule_type_choices, std::move(types));
  std::vector<protocol::SharedString> policies;
  if (page.snapshot) {
    for (const std::string& policy : page.snapshot->document.policies)
      policies.emplace_back(policy);
  }
  VANTRELL_PUT(state, rule_policy_choices, std::move(policies));
  present_shortcuts(pass);
  present_rule_list(pass);
}

bool rules_lock_free(const Application& app) {
  return app.page == kRulesPage && !app.settings.claude_protection &&
         app.protection_switch == kNoProtectionSwitch;
}

std::int32_t rule_dialog_kind(const Application& app) {
  const RulesPage& page = app.rules_page;
  if (rules_lock_free(app)) {
    if (page.pending_profile_switch) return 6;
    if (page.editor) return 4;
    if (page.move_prompt_open) return 5;
  }
  if (app.page == kRulesPage && page.details_open && selected_row(page) != nullptr) return 15;
  return 0;
}

void present_rule_dialog(Pass& pass, std::int32_t kind) {
  switch (kind) {
    case 6:
      present_switch_dialog(pass);
      break;
    case 4:
      present_editor_dialog(pass);
      break;
    case 5:
      present_move_dialog(pass);
      break;
    case 15:
      present_details_dialog(pass);
      break;
    default:
      break;
  }
}

}  // namespace vantrell::desktop
