// The rules page's editing through the event entry: the draft, the editor's
// two views, moves, the pending profile switch and the questions before
// typed work is dropped. The snapshot stands for what the backend loaded.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client-core/storage/uuid.hpp"
#include "controller_fixture.hpp"
#include "desktop/application/rule_editing.hpp"
#include "presentation_fixture.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

constexpr std::string_view kConflict = "已有相同的启用规则，请修改原规则或调整顺序";

core::RuleRow subscription_row(std::string id, std::string raw) {
  return core::RuleRow{.id = std::move(id),
                       .raw = std::move(raw),
                       .source = core::RuleSource::subscription,
                       .enabled = true};
}

class RuleEditing : public Controller {
 protected:
  RuleEditing() {
    host_.app.page = kRulesPage;
    host_.app.profiles = {profile("p1", "Home", ""), profile("p2", "Work", "")};
    load({subscription_row("s:a", "DOMAIN-SUFFIX,a.test,PROXY"),
          subscription_row("s:m", "MATCH,PROXY")});
  }

  // The page as a LoadRules reply leaves it, with these subscription rows.
  void load(std::vector<core::RuleRow> rows, bool builtin = false) {
    auto snapshot = std::make_shared<RulesSnapshot>();
    snapshot->profile_id = "p1";
    snapshot->builtin = builtin;
    snapshot->document.profile_id = "p1";
    snapshot->document.builtin = builtin;
    snapshot->document.original = std::move(rows);
    snapshot->document.policies = {"DIRECT", "PROXY", "REJECT"};
    snapshot->document.included[4] = true;
    RulesPage& page = host_.app.rules_page;
    page = RulesPage{};
    page.snapshot = std::move(snapshot);
    page.draft = page.baseline = page.stored;
    rebuild_rows(page);
  }

  RulesPage& page() { return host_.app.rules_page; }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const core::RuleRow& row : host_.app.rules_page.rows)
      out.push_back(row.id);
    return out;
  }

  std::size_t index_of(std::string_view key) const {
    const auto& rows = host_.app.rules_page.rows;
    return static_cast<std::size_t>(std::ranges::find(rows, key, &core::RuleRow::id) -
                                    rows.begin());
  }

  // Opens the editor for a new rule and types the line in the raw view.
  void type_new_rule(const std::string& line, const std::string& position, bool enabled = true) {
    act(UiAction::new_rule);
    act(UiAction::set_rule_editor_text_view, "true");
    act(UiAction::set_rule_raw, line);
    act(UiAction::set_rule_position_field, position);
    if (!enabled) act(UiAction::set_rule_enabled_field, "false");
  }

  // Adds a rule through the editor; the key of its row.
  std::string add(const std::string& line, const std::string& position = "1", bool enabled = true) {
    type_new_rule(line, position, enabled);
    act(UiAction::add_rule_to_draft);
    EXPECT_FALSE(page().editor) << (page().editor ? page().editor->error : "");
    return page().selected_key.value_or("");
  }

  std::string editor_error() { return page().editor ? page().editor->error : "(closed)"; }

  std::uint8_t question() const {
    return host_.app.pending_confirmation ? host_.app.pending_confirmation->action.kind : 255;
  }
  void accept() { host_.dispatch(ConfirmationAnswered{true}); }
  void dismiss() { host_.dispatch(ConfirmationAnswered{false}); }
};

TEST_F(RuleEditing, ARuleIsAddedEditedMovedAndRemovedInTheDraft) {
  const std::size_t listed = page().rows.size();
  const std::string key = add("DOMAIN,x.test,DIRECT", "2");
  ASSERT_TRUE(key.starts_with("c:"));
  EXPECT_TRUE(core::parse_uuid(key.substr(2))) << "a new rule gets a random id";
  EXPECT_EQ(page().rows.size(), listed + 1);
  EXPECT_EQ(index_of(key), 1u) << "position 2";
  EXPECT_TRUE(draft_changed(page()));
  EXPECT_EQ(host_.host.focused, std::vector<std::string>{"rule-payload"});

  act(UiAction::edit_rule);
  ASSERT_TRUE(page().editor);
  EXPECT_FALSE(page().editor->raw_mode) << "a form type opens in the form view";
  EXPECT_EQ(page().editor->payload, "x.test");
  EXPECT_EQ(page().editor->position, "2");
  act(UiAction::set_rule_payload, " y.test ");
  act(UiAction::set_rule_policy, "REJECT");
  act(UiAction::add_rule_to_draft);
  ASSERT_FALSE(page().editor) << editor_error();
  ASSERT_EQ(page().draft.custom.size(), 1u);
  EXPECT_EQ(page().draft.custom[0].rule, "DOMAIN,y.test,REJECT");
  EXPECT_EQ("c:" + page().draft.custom[0].id, key) << "edited in place";

  act(UiAction::move_rule_to, "-5");
  EXPECT_EQ(index_of(key), 0u);
  EXPECT_EQ(page().draft.order, keys()) << "a move stores the whole order";

  act(UiAction::delete_rule);
  EXPECT_TRUE(page().draft.custom.empty());
  EXPECT_EQ(std::ranges::count(page().draft.order, key), 0);
  EXPECT_FALSE(page().selected_key) << "the removed row is no longer selected";
}

struct PositionCase {
  std::string typed;
  std::string error;
};

class EditorPosition : public RuleEditing, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(EditorPosition, ABadPositionIsReportedInTheEditorAndTheDraftStays) {
  const std::size_t largest = page().rows.size() + 1;
  std::string error = GetParam().error;
  if (error.empty()) error = fmt::format("位置应为 1–{}", largest);
  std::string typed = GetParam().typed;
  if (typed == "past_end") typed = std::to_string(largest + 1);
  type_new_rule("DOMAIN,x.test,DIRECT", typed);
  act(UiAction::add_rule_to_draft);
  EXPECT_EQ(editor_error(), error);
  EXPECT_FALSE(draft_changed(page()));
  EXPECT_TRUE(started().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorPosition,
                         ::testing::Values(PositionCase{"+", "插入位置应为正整数"},
                                           PositionCase{"-1", "插入位置应为正整数"},
                                           PositionCase{"1a", "插入位置应为正整数"},
                                           PositionCase{"", "插入位置应为正整数"},
                                           PositionCase{"１", "插入位置应为正整数"},
                                           PositionCase{"1 0", "插入位置应为正整数"},
                                           PositionCase{"99999999999999999999",
                                                        "插入位置应为正整数"},
                                           PositionCase{"0", ""}, PositionCase{"past_end", ""}),
                         [](const auto& info) { return fmt::format("case_{}", info.index); });

TEST_F(RuleEditing, OnAnEmptyListOnlyPositionOneIsAccepted) {
  load({}, true);
  ASSERT_TRUE(page().rows.empty());
  type_new_rule("DOMAIN,x.test,DIRECT", "2");
  act(UiAction::add_rule_to_draft);
  EXPECT_EQ(editor_error(), "位置应为 1–1");
  act(UiAction::set_rule_position_field, " +1 ");
  act(UiAction::add_rule_to_draft);
  EXPECT_FALSE(page().editor) << editor_error();

  act(UiAction::edit_rule);
  act(UiAction::set_rule_position_field, "2");
  act(UiAction::add_rule_to_draft);
  EXPECT_EQ(editor_error(), "位置应为 1–1") << "editing the only rule";
}

TEST_F(RuleEditing, AThousandCustomRulesAreTheMostButOneOfThemCanBeEdited) {
  for (int i = 0; i < 1000; ++i)
    page().draft.custom.push_back(core::CustomRule{.id = fmt::format("r{}", i),
                                                   .rule = fmt::format("DOMAIN,h{}.test,DIRECT", i),
                                                   .enabled = true});
  rebuild_rows(page());
  type_new_rule("DOMAIN,new.test,DIRECT", "1");
  act(UiAction::add_rule_to_draft);
  EXPECT_EQ(editor_error(), "自定义规则不能超过 1000 条");
  act(UiAction::close_rule_editor);
  accept();
  ASSERT_FALSE(page().editor);

  act(UiAction::select_rule, "c:r5");
  act(UiAction::edit_rule);
  act(UiAction::set_rule_payload, "h5b.test");
  act(UiAction::add_rule_to_draft);
  EXPECT_FALSE(page().editor) << editor_error();
  EXPECT_EQ(page().draft.custom[5].rule, "DOMAIN,h5b.test,DIRECT");
  EXPECT_EQ(page().draft.custom.size(), 1000u);
}

TEST_F(RuleEditing, ADisabledDuplicateIsKeptButCannotBeSwitchedOn) {
  add("DOMAIN,x.test,DIRECT");
  const std::string twin = add("DOMAIN,x.test,DIRECT", "1", false);
  EXPECT_EQ(page().draft.custom.size(), 2u) << "a disabled rule meets no conflict test";

  act(UiAction::select_rule, twin);
  act(UiAction::toggle_rule_enabled);
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(host_.app.notice_text, kConflict);
  EXPECT_FALSE(page().draft.custom[1].enabled);

  act(UiAction::new_rule);
  act(UiAction::set_rule_payload, " x.test ");
  act(UiAction::add_rule_to_draft);
  EXPECT_EQ(editor_error(), kConflict);
}

TEST_F(RuleEditing, ALogicalRuleStaysInTheRawView) {
  act(UiAction::new_rule);
  act(UiAction::set_rule_editor_text_view, "true");
  EXPECT_EQ(page().editor->raw, "DOMAIN,,DIRECT") << "the form's line";
  act(UiAction::set_rule_raw, "AND,((DOMAIN,a.test),(NETWORK,UDP)),REJECT");
  act(UiAction::set_rule_editor_text_view, "false");
  EXPECT_TRUE(page().editor->raw_mode);
  EXPECT_EQ(page().editor->error, "逻辑规则等复杂类型请使用规则文本编辑。");

  act(UiAction::set_rule_raw, " IP-CIDR , 10.0.0.0/8 , DIRECT , no-resolve ");
  act(UiAction::set_rule_editor_text_view, "false");
  EXPECT_FALSE(page().editor->raw_mode);
  EXPECT_TRUE(page().editor->error.empty());
  EXPECT_EQ(page().editor->payload, "10.0.0.0/8");
  EXPECT_TRUE(page().editor->no_resolve);
  EXPECT_EQ(compose_form_text(*page().editor), "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");
}

TEST_F(RuleEditing, ATypeWithoutResolvingDropsNoResolve) {
  act(UiAction::new_rule);
  act(UiAction::set_rule_no_resolve, "true");
  act(UiAction::set_rule_kind, "IP-CIDR");
  EXPECT_TRUE(page().editor->no_resolve);
  act(UiAction::set_rule_kind, "DOMAIN");
  EXPECT_FALSE(page().editor->no_resolve);
  act(UiAction::set_rule_kind, "MATCH");
  act(UiAction::set_rule_policy, " DIRECT ");
  EXPECT_EQ(editor_rule_text(*page().editor), "MATCH,DIRECT");
}

TEST_F(RuleEditing, MovesSaturateAtBothEnds) {
  add("DOMAIN,x.test,DIRECT", "3");
  const std::size_t last = page().rows.size() - 1;
  act(UiAction::move_rule_to, "-5");
  EXPECT_EQ(index_of(*page().selected_key), 0u);
  act(UiAction::rule_event_16, "true");
  EXPECT_EQ(index_of(*page().selected_key), last);
  const auto order = page().draft.order;
  act(UiAction::move_rule_to, "1");
  EXPECT_EQ(index_of(*page().selected_key), last);
  EXPECT_EQ(page().draft.order, order);
  act(UiAction::move_rule_to, "-9223372036854775808");
  EXPECT_EQ(index_of(*page().selected_key), 0u);
}

TEST_F(RuleEditing, ADroppedRowTakesItsTargetsPlace) {
  act(UiAction::apply_rule_shortcut, "s:m", "s:a");
  EXPECT_EQ(page().selected_key, "s:m");
  EXPECT_LT(index_of("s:m"), index_of("s:a"));
  const auto order = page().draft.order;
  act(UiAction::apply_rule_shortcut, "s:m", "missing");
  EXPECT_EQ(page().draft.order, order);
}

TEST_F(RuleEditing, TheMovePromptTakesOnlyAListedPosition) {
  act(UiAction::select_rule, "s:m");
  act(UiAction::open_move_rule_prompt);
  EXPECT_TRUE(page().move_prompt_open);
  EXPECT_EQ(page().move_position_text, std::to_string(index_of("s:m") + 1));
  for (const std::string& typed :
       {std::string("0"), std::to_string(page().rows.size() + 1), std::string("x")}) {
    act(UiAction::set_move_position_text, typed);
    act(UiAction::rule_event_15);
    EXPECT_TRUE(page().move_prompt_open) << typed;
  }
  act(UiAction::set_move_position_text, " 1 ");
  act(UiAction::rule_event_15);
  EXPECT_FALSE(page().move_prompt_open);
  EXPECT_EQ(index_of("s:m"), 0u);
  act(UiAction::restore_subscription_rule_order);
  EXPECT_TRUE(page().draft.order.empty());
  EXPECT_FALSE(draft_changed(page()));
}

TEST_F(RuleEditing, ShortcutsSwitchOnlyWhereTheSubscriptionHasNone) {
  act(UiAction::rule_position_choice, "0", "true");
  EXPECT_TRUE(page().draft.enabled[0]);
  act(UiAction::rule_position_choice, "4", "true");
  EXPECT_FALSE(page().draft.enabled[4]) << "the subscription holds shortcut 4 itself";
  act(UiAction::rule_position_choice, "0", "false");
  EXPECT_FALSE(draft_changed(page()));
}

TEST_F(RuleEditing, ChoosingAnotherProfileWithUnappliedWorkWaitsForTheAnswer) {
  act(UiAction::select_rule_profile, "p1");
  EXPECT_TRUE(started().empty()) << "the profile shown";

  add("DOMAIN,x.test,DIRECT");
  act(UiAction::select_rule_profile, "p2");
  ASSERT_TRUE(page().pending_profile_switch);
  EXPECT_EQ(page().pending_profile_switch->profile_name, "Work");
  EXPECT_TRUE(started().empty());
  act(UiAction::rule_event_2);
  EXPECT_FALSE(page().pending_profile_switch);
  EXPECT_TRUE(draft_changed(page()));

  act(UiAction::select_rule_profile, "p2");
  act(UiAction::rule_event_1);
  EXPECT_FALSE(page().snapshot);
  EXPECT_TRUE(page().draft.custom.empty()) << "the page starts afresh";
  ASSERT_EQ(started(), std::vector<std::string>{"LoadRules"});
  EXPECT_EQ(std::get<request::LoadRules>(executor_->inputs[0].request).profile_id, "p2");
  EXPECT_EQ(executor_->inputs[0].scope, Scope::Rules);
}

TEST_F(RuleEditing, DiscardingTheDraftAsksFirst) {
  act(UiAction::discard_rule_changes);
  EXPECT_FALSE(host_.app.pending_confirmation) << "nothing to discard";
  add("DOMAIN,x.test,DIRECT");
  act(UiAction::discard_rule_changes);
  EXPECT_EQ(question(), static_cast<std::uint8_t>(RuleEventKind::discard_confirmed));
  dismiss();
  EXPECT_TRUE(draft_changed(page()));
  act(UiAction::discard_rule_changes);
  accept();
  EXPECT_FALSE(draft_changed(page()));
  EXPECT_EQ(page().rows.size(), keys().size());
}

TEST_F(RuleEditing, ClosingAChangedEditorAsksFirst) {
  act(UiAction::new_rule);
  act(UiAction::close_rule_editor);
  EXPECT_FALSE(page().editor) << "an untouched editor closes at once";

  act(UiAction::new_rule);
  act(UiAction::set_rule_payload, "x.test");
  act(UiAction::close_rule_editor);
  EXPECT_EQ(question(), static_cast<std::uint8_t>(RuleEventKind::edit_discarded));
  dismiss();
  ASSERT_TRUE(page().editor);
  EXPECT_EQ(page().editor->payload, "x.test");
  act(UiAction::close_rule_editor);
  accept();
  EXPECT_FALSE(page().editor);
  EXPECT_FALSE(draft_changed(page())) << "the draft keeps what it had";
}

TEST_F(RuleEditing, ApplyingSendsTheDraftWithItsBaseline) {
  act(UiAction::apply_rule_changes);
  EXPECT_TRUE(started().empty()) << "nothing to apply";
  add("DOMAIN,x.test,DIRECT");
  act(UiAction::new_rule);
  act(UiAction::apply_rule_changes);
  EXPECT_TRUE(started().empty()) << "not while the editor is open";
  act(UiAction::close_rule_editor);
  act(UiAction::apply_rule_changes);
  ASSERT_EQ(started(), std::vector<std::string>{"SaveRules"});
  const auto& save = std::get<request::SaveRules>(executor_->inputs[0].request);
  EXPECT_EQ(save.profile_id, "p1");
  EXPECT_EQ(save.draft, page().draft);
  EXPECT_EQ(save.baseline, page().baseline);
}

TEST_F(RuleEditing, WhileAnActionRunsOnlyTheDetailPanelCloses) {
  act(UiAction::select_rule, "s:a", "detail");
  ASSERT_TRUE(page().details_open);
  host_.app.action_running = true;
  act(UiAction::new_rule);
  act(UiAction::select_rule, "s:m");
  EXPECT_FALSE(page().editor);
  EXPECT_EQ(page().selected_key, "s:a");
  host_.dispatch(CloseDetail{false});
  EXPECT_FALSE(page().details_open);
}

}  // namespace
}  // namespace vantrell::desktop::test
