#pragma once

// The rules page's editing: one ordered list of rows (the user's custom
// rules, five shortcut rules and the subscription's own rules) for one
// profile, an unapplied draft of the user's part, a rule editor with a form
// view and a raw text view, a move-to-position prompt and a detail panel.
// Nothing reaches the backend until the user applies the draft; typed work
// is never dropped without asking (switching the profile, discarding the
// draft, closing a changed editor).
//
// The grammar of a rule line, the conflict test and the building of the rows
// are the configuration store's (client-core rules).

#include <cstdint>
#include <optional>
#include <string>

#include "client-core/error/error.hpp"
#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The rules page's events, numbered 0 to 31; the number is also the
// confirmation kind whose acceptance raises the event.
enum class RuleEventKind : std::uint8_t {
  choose_profile = 0,  // text: profile id, value: its name
  confirm_profile_switch = 1,
  decline_profile_switch = 2,
  set_shortcut = 3,       // number: shortcut index, flag: on
  set_source_filter = 4,  // number: 0 all, 1 custom, 2 shortcut, 3 subscription
  select_row = 5,         // text: row key
  open_details = 6,       // text: row key
  new_rule = 7,
  edit_rule = 8,
  remove_rule = 9,
  toggle_rule = 10,
  move_by = 11,   // number: signed offset
  drop_row = 12,  // text: dragged key, value: target key
  open_move_prompt = 13,
  set_move_position_text = 14,  // text
  confirm_move_prompt = 15,
  move_to_end = 16,  // flag: true the last row, false the first
  restore_order = 17,
  discard_request = 18,
  apply = 19,
  close = 20,
  discard_confirmed = 21,
  edit_discarded = 22,
  set_text_view = 23,   // flag: raw text view
  set_raw = 24,         // text
  set_kind = 25,        // text
  set_payload = 26,     // text
  set_policy = 27,      // text
  set_no_resolve = 28,  // flag
  set_enabled = 29,     // flag
  set_position = 30,    // text
  add_to_draft = 31,
};
inline constexpr std::uint8_t kRuleEventCount = 32;

struct RuleEvent {
  RuleEventKind kind = RuleEventKind::close;
  std::string text{};
  std::string value{};
  std::int64_t number = 0;
  bool flag = false;
};

// The rules page's events: the UI actions 32 to 59 and 135 (and the cancel
// key's close of the rule detail panel); none: not one of them.
std::optional<Task> handle_rules_page_event(Application& app, AppEvent& event);

// The rules page's reaction to one event.
Task handle_rule_event(Application& app, RuleEvent event);

// The rule types the form view edits; any other type only as raw text.
bool is_form_rule_type(std::string_view kind);

// The editor's rule line in the form view: "MATCH," and the policy for
// MATCH, else type, content and policy (trimmed, the type as it is) and
// ",no-resolve" when set.
std::string compose_form_text(const RuleEditor& editor);
// The line the editor holds in its current view; a raw line of a form type
// is recomposed from its parts.
std::string editor_rule_text(const RuleEditor& editor);
// The editor's line, enabled flag or position differ from the opening ones.
bool editor_changed(const RulesPage& page);

// An editor for the custom rule (none: a new rule) at the 1-based position.
RuleEditor make_rule_editor(const core::CustomRule* rule, std::uint64_t position);

// Adds the editor's rule to the draft (or replaces the edited one in place),
// selects it, moves it to its position and closes the editor; the first
// failure is the result and nothing is changed.
core::Result<void> add_editor_rule_to_draft(RulesPage& page);

}  // namespace vantrell::desktop
