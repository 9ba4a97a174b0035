#include "desktop/application/rule_editing.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "client-core/rules/custom_rules.hpp"
#include "client-core/rules/rule_list.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/typed_input.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

constexpr std::array<std::string_view, 18> kFormRuleTypes{
    "DOMAIN",  "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "DOMAIN-REGEX", "GEOSITE",  "GEOIP",
    "IP-CIDR", "IP-CIDR6",      "IP-ASN",         "SRC-IP-CIDR",  "SRC-PORT", "DST-PORT",
    "NETWORK", "IN-PORT",       "IN-TYPE",        "RULE-SET",     "DSCP",     "MATCH"};

// The types whose rules may carry no-resolve.
constexpr std::array<std::string_view, 5> kResolvingRuleTypes{"GEOIP", "IP-ASN", "IP-CIDR",
                                                              "IP-CIDR6", "RULE-SET"};

constexpr std::string_view kNewRuleText = "DOMAIN,,DIRECT";
constexpr std::string_view kComplexRuleText = "逻辑规则等复杂类型请使用规则文本编辑。";
constexpr std::string_view kCustomKeyPrefix = "c:";

std::string custom_key(std::string_view id) {
  return std::string(kCustomKeyPrefix) + std::string(id);
}

std::optional<std::size_t> row_index(const RulesPage& page, std::string_view key) {
  const auto found = std::ranges::find(page.rows, key, &core::RuleRow::id);
  if (found == page.rows.end()) return std::nullopt;
  return static_cast<std::size_t>(found - page.rows.begin());
}

std::optional<std::size_t> selected_row_index(const RulesPage& page) {
  if (!page.selected_key) return std::nullopt;
  return row_index(page, *page.selected_key);
}

// The draft's custom rule behind the selected row; none for any other row.
core::CustomRule* selected_custom_rule(RulesPage& page) {
  if (!page.selected_key || !page.selected_key->starts_with(kCustomKeyPrefix)) return nullptr;
  const std::string_view id = std::string_view(*page.selected_key).substr(kCustomKeyPrefix.size());
  const auto found = std::ranges::find(page.draft.custom, id, &core::CustomRule::id);
  return found == page.draft.custom.end() ? nullptr : &*found;
}

bool shortcut_available(const RulesPage& page, std::size_t index) {
  return page.snapshot && !page.snapshot->locked && index < core::kShortcutRuleCount &&
         !page.snapshot->document.included[index];
}

void close_editor(RulesPage& page) {
  page.editor.reset();
  page.move_prompt_open = false;
}

// Moves the selected row to `target` (clamped to the last row) and makes
// the new order the draft's.
void move_selected_row(RulesPage& page, std::size_t target) {
  const auto from = selected_row_index(page);
  if (!from) return;
  target = std::min(target, page.rows.empty() ? 0 : page.rows.size() - 1);
  if (*from != target) {
    core::RuleRow row = std::move(page.rows[*from]);
    page.rows.erase(page.rows.begin() + static_cast<std::ptrdiff_t>(*from));
    page.rows.insert(page.rows.begin() + static_cast<std::ptrdiff_t>(target), std::move(row));
    page.draft.order.clear();
    for (const core::RuleRow& each : page.rows)
      page.draft.order.push_back(each.id);
  }
  rebuild_rows(page);
}

Task load_rules(Application& app, std::string profile_id) {
  return enqueue_backend_request(app, request::LoadRules{std::move(profile_id)}, Scope::Rules);
}

Task choose_profile(Application& app, RuleEvent event) {
  RulesPage& page = app.rules_page;
  if (page.snapshot && page.snapshot->profile_id == event.text) return Task::none();
  if (draft_changed(page) || editor_changed(page)) {
    // The presentation asks the user; nothing loads before the answer.
    page.pending_profile_switch =
        PendingProfileSwitch{.profile_id = std::move(event.text), .profile_name = event.value};
    return Task::none();
  }
  unload_rules_snapshot(page);
  return load_rules(app, std::move(event.text));
}

Task confirm_profile_switch(Application& app) {
  if (!app.rules_page.pending_profile_switch) return Task::none();
  std::string profile_id = std::move(app.rules_page.pending_profile_switch->profile_id);
  app.rules_page = RulesPage{};
  return load_rules(app, std::move(profile_id));
}

void set_shortcut(RulesPage& page, std::int64_t index, bool on) {
  if (index < 0 || !shortcut_available(page, static_cast<std::size_t>(index))) return;
  bool& entry = page.draft.enabled[static_cast<std::size_t>(index)];
  if (entry != on) entry = on;
  rebuild_rows(page);
}

// Focuses the first input of an open editor.
Task focus_editor(const RulesPage& page) {
  if (!page.editor) return Task::none();
  return focus_element(page.editor->raw_mode ? "rule-raw" : "rule-payload");
}

Task new_rule(RulesPage& page) {
  const auto index = selected_row_index(page);
  page.editor = make_rule_editor(nullptr, index ? *index + 1 : 1);
  return focus_editor(page);
}

Task edit_rule(RulesPage& page) {
  page.details_open = false;
  if (const core::CustomRule* rule = selected_custom_rule(page))
    page.editor = make_rule_editor(rule, selected_row_index(page).value_or(0) + 1);
  return focus_editor(page);
}

void remove_rule(RulesPage& page) {
  page.details_open = false;
  const core::CustomRule* rule = selected_custom_rule(page);
  if (!rule) return;
  const std::string id = rule->id;
  std::erase_if(page.draft.custom, [&](const core::CustomRule& each) { return each.id == id; });
  std::erase(page.draft.order, custom_key(id));
  rebuild_rows(page);
}

core::Result<void> toggle_selected_rule(RulesPage& page) {
  core::CustomRule* rule = selected_custom_rule(page);
  if (!rule) return {};
  const auto index = selected_row_index(page);
  if (!index) return core::fail("规则已变化，请重新选择");
  const core::RuleRow& row = page.rows[*index];
  // Switching a rule on must not repeat another enabled rule.
  if (!row.enabled) {
    if (auto clear = core::find_conflicting_rule(page.rows, rule->rule, row.id); !clear)
      return clear;
  }
  rule->enabled = !row.enabled;
  rebuild_rows(page);
  return {};
}

void move_by(RulesPage& page, std::int64_t offset) {
  const auto index = selected_row_index(page);
  if (!index) return;
  const auto last = page.rows.empty() ? 0 : static_cast<std::int64_t>(page.rows.size() - 1);
  const auto from = static_cast<std::int64_t>(*index);
  // Saturating: an offset past either end stops there.
  std::int64_t target = 0;
  if (offset < 0) {
    target = offset < -from ? 0 : from + offset;
  } else {
    target = offset > last - from ? last : from + offset;
  }
  move_selected_row(page, static_cast<std::size_t>(target));
}

void drop_row(RulesPage& page, const std::string& dragged, const std::string& target_key) {
  const auto target = row_index(page, target_key);
  if (!target || !row_index(page, dragged)) return;
  page.selected_key = dragged;
  move_selected_row(page, *target);
}

void open_move_prompt(RulesPage& page) {
  page.details_open = false;
  page.move_prompt_open = true;
  const auto index = selected_row_index(page);
  page.move_position_text = std::to_string(index ? *index + 1 : 1);
}

// A position outside the rows leaves the prompt open as typed.
void confirm_move_prompt(RulesPage& page) {
  const auto position = read_number_text(page.move_position_text, page.rows.size());
  if (!position || *position == 0) return;
  move_selected_row(page, static_cast<std::size_t>(*position - 1));
  page.move_prompt_open = false;
}

void restore_order(RulesPage& page) {
  page.details_open = false;
  if (!page.draft.order.empty()) page.draft.order.clear();
  rebuild_rows(page);
}

Task discard_request(Application& app) {
  if (!draft_changed(app.rules_page) && !editor_changed(app.rules_page)) return Task::none();
  return ask_confirmation(
      app, std::string(label_discard_rule_changes_question(app.language)),
      std::string(label_rule_changes_discarded(app.language)),
      std::string(label_discard_changes(app.language)),
      ConfirmAction{.kind = static_cast<std::uint8_t>(RuleEventKind::discard_confirmed)});
}

Task apply_draft(Application& app) {
  const RulesPage& page = app.rules_page;
  if (!draft_changed(page) || page.editor || !page.snapshot) return Task::none();
  return enqueue_backend_request(
      app, request::SaveRules{page.snapshot->profile_id, page.draft, page.baseline}, Scope::Rules);
}

Task close_request(Application& app) {
  RulesPage& page = app.rules_page;
  if (page.pending_profile_switch) {
    page.pending_profile_switch.reset();
    return Task::none();
  }
  if (editor_changed(page)) {
    return ask_confirmation(
        app, std::string(label_discard_rule_edit_question(app.language)),
        std::string(label_rule_edit_not_in_draft(app.language)),
        std::string(label_discard_edit(app.language)),
        ConfirmAction{.kind = static_cast<std::uint8_t>(RuleEventKind::edit_discarded)});
  }
  close_editor(page);
  return Task::none();
}

void discard_draft(RulesPage& page) {
  page.draft = page.baseline;
  close_editor(page);
  rebuild_rows(page);
}

void set_editor_mode(RuleEditor& editor, bool raw) {
  if (editor.raw_mode == raw) return;
  if (raw) {
    editor.raw = compose_form_text(editor);
    editor.raw_mode = true;
    return;
  }
  if (core::text::trim_white_space(editor.raw).empty()) {
    editor.payload.clear();
    editor.no_resolve = false;
    editor.raw_mode = false;
    return;
  }
  // The lenient reading: a rule still being typed splits into its parts.
  auto parsed = core::parse_rule_lenient(editor.raw);
  if (!parsed) {
    editor.error = parsed.error().message();
    return;
  }
  if (!is_form_rule_type(parsed->kind)) {
    editor.error = std::string(kComplexRuleText);
    return;
  }
  editor.kind = std::move(parsed->kind);
  editor.payload = std::move(parsed->payload);
  editor.policy = std::move(parsed->policy);
  editor.no_resolve = parsed->no_resolve;
  editor.error.clear();
  editor.raw_mode = false;
}

// The fields 24 to 30 of an open editor; without one the text is dropped.
void set_editor_field(RulesPage& page, RuleEvent& event) {
  if (!page.editor) return;
  RuleEditor& editor = *page.editor;
  switch (event.kind) {
    case RuleEventKind::set_raw:
      editor.raw = std::move(event.text);
      break;
    case RuleEventKind::set_kind:
      editor.kind = std::move(event.text);
      if (std::ranges::find(kResolvingRuleTypes, editor.kind) == kResolvingRuleTypes.end())
        editor.no_resolve = false;
      break;
    case RuleEventKind::set_payload:
      editor.payload = std::move(event.text);
      break;
    case RuleEventKind::set_policy:
      editor.policy = std::move(event.text);
      break;
    case RuleEventKind::set_no_resolve:
      editor.no_resolve = event.flag;
      break;
    case RuleEventKind::set_enabled:
      editor.enabled = event.flag;
      break;
    case RuleEventKind::set_position:
      editor.position = std::move(event.text);
      break;
    default:
      break;
  }
}

std::optional<RuleEvent> rule_event_of(UiActionEvent& action) {
  const auto plain = [&](RuleEventKind kind) {
    return RuleEvent{.kind = kind,
                     .text = std::move(action.text),
                     .value = std::move(action.value),
                     .number = action.number.value_or(0),
                     .flag = action.flag};
  };
  switch (action.code) {
    case UiAction::select_rule_profile:
      return plain(RuleEventKind::choose_profile);
    case UiAction::rule_event_1:
      return plain(RuleEventKind::confirm_profile_switch);
    case UiAction::rule_event_2:
      return plain(RuleEventKind::decline_profile_switch);
    case UiAction::rule_position_choice:
      return plain(RuleEventKind::set_shortcut);
    case UiAction::set_rule_source_filter:
      return plain(RuleEventKind::set_source_filter);
    case UiAction::select_rule:
      return plain(action.flag ? RuleEventKind::open_details : RuleEventKind::select_row);
    case UiAction::new_rule:
      return plain(RuleEventKind::new_rule);
    case UiAction::edit_rule:
      return plain(RuleEventKind::edit_rule);
    // The row menu's "Disable/Enable" and "Delete" entries.
    case UiAction::toggle_rule_enabled:
      return plain(RuleEventKind::toggle_rule);
    case UiAction::delete_rule:
      return plain(RuleEventKind::remove_rule);
    case UiAction::move_rule_to:
      return plain(RuleEventKind::move_by);
    case UiAction::apply_rule_shortcut:
      return plain(RuleEventKind::drop_row);
    case UiAction::open_move_rule_prompt:
      return plain(RuleEventKind::open_move_prompt);
    case UiAction::set_move_position_text:
      return plain(RuleEventKind::set_move_position_text);
    case UiAction::rule_event_15:
      return plain(RuleEventKind::confirm_move_prompt);
    case UiAction::rule_event_16:
      return plain(RuleEventKind::move_to_end);
    case UiAction::restore_subscription_rule_order:
      return plain(RuleEventKind::restore_order);
    case UiAction::discard_rule_changes:
      return plain(RuleEventKind::discard_request);
    case UiAction::apply_rule_changes:
      return plain(RuleEventKind::apply);
    case UiAction::close_rule_editor:
      return plain(RuleEventKind::close);
    case UiAction::set_rule_editor_text_view:
      return plain(RuleEventKind::set_text_view);
    case UiAction::set_rule_raw:
      return plain(RuleEventKind::set_raw);
    case UiAction::set_rule_kind:
      return plain(RuleEventKind::set_kind);
    case UiAction::set_rule_payload:
      return plain(RuleEventKind::set_payload);
    case UiAction::set_rule_policy:
      return plain(RuleEventKind::set_policy);
    case UiAction::set_rule_no_resolve:
      return plain(RuleEventKind::set_no_resolve);
    case UiAction::set_rule_enabled_field:
      return plain(RuleEventKind::set_enabled);
    case UiAction::set_rule_position_field:
      return plain(RuleEventKind::set_position);
    case UiAction::add_rule_to_draft:
      return plain(RuleEventKind::add_to_draft);
    default:
      return std::nullopt;
  }
}

}  // namespace

bool is_form_rule_type(std::string_view kind) {
  return std::ranges::find(kFormRuleTypes, kind) != kFormRuleTypes.end();
}

std::string compose_form_text(const RuleEditor& editor) {
  if (editor.kind == "MATCH") return "MATCH," + trimmed(editor.policy);
  std::string line = editor.kind + "," + trimmed(editor.payload) + "," + trimmed(editor.policy);
  if (editor.no_resolve) line += ",no-resolve";
  return line;
}

std::string editor_rule_text(const RuleEditor& editor) {
  if (!editor.raw_mode) return compose_form_text(editor);
  auto parsed = core::parse_rule_lenient(editor.raw);
  if (!parsed || !is_form_rule_type(parsed->kind)) return trimmed(editor.raw);
  RuleEditor parts;
  parts.kind = std::move(parsed->kind);
  parts.payload = std::move(parsed->payload);
  parts.policy = std::move(parsed->policy);
  parts.no_resolve = parsed->no_resolve;
  return compose_form_text(parts);
}

bool editor_changed(const RulesPage& page) {
  if (!page.editor) return false;
  const RuleEditor& editor = *page.editor;
  return editor_rule_text(editor) != editor.initial_text ||
         editor.enabled != editor.initial_enabled || editor.position != editor.initial_position;
}

RuleEditor make_rule_editor(const core::CustomRule* rule, std::uint64_t position) {
  const std::string start = rule ? rule->rule : std::string(kNewRuleText);
  RuleEditor editor;
  if (auto parsed = core::validate_rule(start)) {
    editor.kind = std::move(parsed->kind);
    editor.payload = std::move(parsed->payload);
    editor.policy = std::move(parsed->policy);
    editor.no_resolve = parsed->no_resolve;
  } else {
    editor.kind = "DOMAIN";
    editor.policy = "DIRECT";
  }
  editor.raw = start;
  editor.raw_mode = !is_form_rule_type(editor.kind);
  editor.enabled = rule ? rule->enabled : true;
  editor.position = std::to_string(position);
  if (rule) editor.editing_id = rule->id;
  editor.initial_text = editor_rule_text(editor);
  editor.initial_enabled = editor.enabled;
  editor.initial_position = editor.position;
  return editor;
}

core::Result<void> add_editor_rule_to_draft(RulesPage& page) {
  if (!page.editor) return core::fail("请先打开规则编辑器");
  const RuleEditor& editor = *page.editor;
  std::string line = editor.raw_mode ? trimmed(editor.raw) : compose_form_text(editor);
  if (auto valid = core::validate_rule(line); !valid) return std::unexpected(valid.error());

  const auto position =
      read_number_text(editor.position, std::numeric_limits<std::uint64_t>::max());
  if (!position) return core::fail("插入位置应为正整数");
  // A new rule may also go after the last row.
  const std::size_t limit =
      std::max<std::size_t>(page.rows.size() + (editor.editing_id ? 0 : 1), 1);
  if (*position < 1 || *position > limit) return core::fail(fmt::format("位置应为 1–{}", limit));

  const std::optional<std::string> own_key =
      editor.editing_id ? std::optional(custom_key(*editor.editing_id)) : std::nullopt;
  if (editor.enabled) {
    if (auto clear = core::find_conflicting_rule(page.rows, line, own_key); !clear) return clear;
  }

  const std::string id = editor.editing_id.value_or(core::new_uuid_v4().to_string());
  core::CustomRule rule{.id = id, .rule = std::move(line), .enabled = editor.enabled};
  const auto existing = std::ranges::find(page.draft.custom, id, &core::CustomRule::id);
  if (existing != page.draft.custom.end()) {
    *existing = std::move(rule);
  } else if (page.draft.custom.size() >= core::kMaxCustomRules) {
    return core::fail("自定义规则不能超过 1000 条");
  } else {
    page.draft.custom.push_back(std::move(rule));
  }

  page.selected_key = custom_key(id);
  rebuild_rows(page);
  move_selected_row(page, static_cast<std::size_t>(*position - 1));
  page.editor.reset();
  return {};
}

Task handle_rule_event(Application& app, RuleEvent event) {
  RulesPage& page = app.rules_page;
  if (event.kind == RuleEventKind::close && page.details_open) {
    page.details_open = false;
    return Task::none();
  }
  if (app.action_running || app.quitting) return Task::none();
  switch (event.kind) {
    case RuleEventKind::choose_profile:
      return choose_profile(app, std::move(event));
    case RuleEventKind::confirm_profile_switch:
      return confirm_profile_switch(app);
    case RuleEventKind::decline_profile_switch:
      page.pending_profile_switch.reset();
      break;
    case RuleEventKind::set_shortcut:
      set_shortcut(page, event.number, event.flag);
      break;
    case RuleEventKind::set_source_filter:
      page.source_filter = static_cast<std::uint8_t>(std::clamp<std::int64_t>(event.number, 0, 3));
      page.selected_key.reset();
      page.details_open = false;
      app.list_page = 0;
      break;
    case RuleEventKind::select_row:
      page.selected_key = std::move(event.text);
      page.details_open = false;
      break;
    case RuleEventKind::open_details:
      if (app.page == kRulesPage && row_index(page, event.text)) {
        page.selected_key = std::move(event.text);
        page.details_open = true;
      }
      break;
    case RuleEventKind::new_rule:
      return new_rule(page);
    case RuleEventKind::edit_rule:
      return edit_rule(page);
    case RuleEventKind::remove_rule:
      remove_rule(page);
      break;
    case RuleEventKind::toggle_rule:
      page.details_open = false;
      if (auto toggled = toggle_selected_rule(page); !toggled)
        show_notice(app, toggled.error().message(), true, false);
      break;
    case RuleEventKind::move_by:
      move_by(page, event.number);
      break;
    case RuleEventKind::drop_row:
      drop_row(page, event.text, event.value);
      break;
    case RuleEventKind::open_move_prompt:
      open_move_prompt(page);
      break;
    case RuleEventKind::set_move_position_text:
      page.move_position_text = std::move(event.text);
      break;
    case RuleEventKind::confirm_move_prompt:
      confirm_move_prompt(page);
      break;
    case RuleEventKind::move_to_end:
      move_selected_row(page, event.flag ? std::numeric_limits<std::size_t>::max() : 0);
      page.move_prompt_open = false;
      break;
    case RuleEventKind::restore_order:
      restore_order(page);
      break;
    case RuleEventKind::discard_request:
      return discard_request(app);
    case RuleEventKind::apply:
      return apply_draft(app);
    case RuleEventKind::close:
      return close_request(app);
    case RuleEventKind::discard_confirmed:
      discard_draft(page);
      break;
    case RuleEventKind::edit_discarded:
      close_editor(page);
      break;
    case RuleEventKind::set_text_view:
      if (page.editor) set_editor_mode(*page.editor, event.flag);
      break;
    case RuleEventKind::set_raw:
    case RuleEventKind::set_kind:
    case RuleEventKind::set_payload:
    case RuleEventKind::set_policy:
    case RuleEventKind::set_no_resolve:
    case RuleEventKind::set_enabled:
    case RuleEventKind::set_position:
      set_editor_field(page, event);
      break;
    case RuleEventKind::add_to_draft:
      if (auto added = add_editor_rule_to_draft(page); !added && page.editor)
        page.editor->error = added.error().message();
      break;
  }
  return Task::none();
}

std::optional<Task> handle_rules_page_event(Application& app, AppEvent& event) {
  // The cancel key closes the rule detail panel as the close event does.
  if (const auto* close = std::get_if<CloseDetail>(&event);
      close && !close->log_row && app.rules_page.details_open)
    return handle_rule_event(app, RuleEvent{.kind = RuleEventKind::close});
  auto* action = std::get_if<UiActionEvent>(&event);
  if (!action || action->target != UiActionTarget::rule) return std::nullopt;
  auto rule_event = rule_event_of(*action);
  if (!rule_event) return std::nullopt;
  return handle_rule_event(app, std::move(*rule_event));
}

}  // namespace vantrell::desktop
