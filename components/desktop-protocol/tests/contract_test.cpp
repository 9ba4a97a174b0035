// The presentation record in the desktop program: defaults, snapshots, the
// shared page models and the change-detecting writers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::protocol {
namespace {

NodeRow node(const char* name, const char* latency, std::int32_t tone) {
  NodeRow row;
  row.id = "Proxy";
  row.name = name;
  row.latency_text = latency;
  row.tone = tone;
  row.present = true;
  return row;
}

GroupRow group_with(const NodeRow& left, const NodeRow& right) {
  GroupRow row;
  row.id = "Proxy";
  row.name = "Proxy";
  row.nodes = ListModel<NodePair>({NodePair{left, right}});
  return row;
}

// The field table needs nothing of this library: a reader with its own macro
// (as the UI binding is) sees 190 properties of the documented kinds.
constexpr const char* kTableKinds[] = {
#define VANTRELL_CONTRACT_FIELD(index, name, kind, default_value) #kind,
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD
};

TEST(ContractTableTest, IsReadableWithItsOwnMacro) {
  std::map<std::string, int> counts;
  for (const char* kind : kTableKinds)
    ++counts[kind];
  EXPECT_EQ(std::size(kTableKinds), kContractFieldCount);
  EXPECT_EQ(counts["flag"], 61);
  EXPECT_EQ(counts["int32"], 19);
  EXPECT_EQ(counts["float32"], 17);
  EXPECT_EQ(counts["text"], 69);
  EXPECT_EQ(counts["text_list"], 8);
  EXPECT_EQ(counts["flag_list"], 2);
  EXPECT_EQ(counts["text_pair_list"], 4);
  EXPECT_EQ(counts["entry_row_list"], 2);
  EXPECT_EQ(counts["check_row_list"], 2);
  EXPECT_EQ(counts["overview_row_list"], 2);
}

TEST(ContractStateTest, FreshRecordHoldsTheDefaults) {
  const auto state = new_contract_state();
  EXPECT_TRUE(state.get_app_version().empty());
  EXPECT_TRUE(state.get_notice_text().same_handle(SharedString()));
  EXPECT_EQ(state.get_download_rate_text(), "0 B/s");
  EXPECT_EQ(state.get_log_level_filter_label(), "全部等级");
  EXPECT_EQ(state.get_language_setting(), "system");
  EXPECT_EQ(state.get_claude_selected_group(), -1);
  EXPECT_EQ(state.get_theme_mode_index(), 2);
  EXPECT_EQ(state.get_text_scale_percent(), 100);
  EXPECT_TRUE(state.get_theme_pack_enabled());
  EXPECT_TRUE(state.get_connection_sort_descending());
  EXPECT_TRUE(state.get_detection_categories_view());
  // Every list is a model of its own.
  EXPECT_FALSE(state.get_rule_shortcut_on().same_model(state.get_rule_shortcut_toggleable()));
  EXPECT_FALSE(state.get_log_rows().same_model(state.get_detection_category_rows()));
}

TEST(ContractStateTest, SnapshotSharesTextsAndModels) {
  auto state = new_contract_state();
  state.set_notice_text(SharedString("节点已切换"));
  state.set_network_tool_lines(ListModel<SharedString>({SharedString("a")}));
  const auto snapshot = take_contract_snapshot(state);
  EXPECT_TRUE(snapshot.notice_text.same_handle(state.get_notice_text()));
  EXPECT_TRUE(snapshot.network_tool_lines.same_model(state.get_network_tool_lines()));
}

TEST(ContractStateTest, SnapshotCarriesTheHostModelsOnlyAfterTheyAreShared) {
  auto state = new_contract_state();
  const auto models = new_shared_models();
  const auto before = take_contract_snapshot(state);
  EXPECT_FALSE(before.proxy_groups.same_model(models.proxy_groups));
  EXPECT_FALSE(before.claude_report_rows.same_model(models.claude_report_rows));

  set_contract_models(models, state);
  const auto after = take_contract_snapshot(state);
  EXPECT_TRUE(after.proxy_groups.same_model(models.proxy_groups));
  EXPECT_TRUE(after.profile_rows.same_model(models.profile_rows));
  EXPECT_TRUE(after.connection_rows.same_model(models.connection_rows));
  EXPECT_TRUE(after.rule_rows.same_model(models.rule_rows));
  EXPECT_TRUE(after.log_rows.same_model(models.log_rows));
  EXPECT_TRUE(after.detection_category_rows.same_model(models.detection_category_rows));
  EXPECT_TRUE(after.detection_check_rows.same_model(models.detection_check_rows));
  EXPECT_TRUE(after.claude_report_rows.same_model(models.claude_report_rows));

  // Rows written through the host's models are what the next snapshot holds.
  set_model_rows(models.log_rows, {EntryRow{"", "WARN", "line", "", 2}});
  EXPECT_EQ(take_contract_snapshot(state).log_rows.size(), 1u);
  clear_shared_models(models);
  EXPECT_EQ(take_contract_snapshot(state).log_rows.size(), 0u);
  EXPECT_TRUE(take_contract_snapshot(state).log_rows.same_model(models.log_rows));
}

TEST(ContractStateTest, UpdateSetsOnlyWhatChanged) {
  auto state = new_contract_state();
  const SharedString first("一");
  EXPECT_TRUE(state.update_notice_text(first));
  // An equal text in another handle does not replace the stored handle.
  EXPECT_FALSE(state.update_notice_text(SharedString("一")));
  EXPECT_TRUE(state.get_notice_text().same_handle(first));

  EXPECT_FALSE(state.update_current_page(0));
  EXPECT_TRUE(state.update_current_page(3));

  // A NaN float is written on every pass.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(state.update_notice_age_seconds(nan));
  EXPECT_TRUE(state.update_notice_age_seconds(nan));
  EXPECT_FALSE(state.update_detection_progress(0.0f));

  // A list is replaced only by another model.
  const auto lines = state.get_network_tool_lines();
  EXPECT_FALSE(state.update_network_tool_lines(lines));
  EXPECT_TRUE(state.update_network_tool_lines(ListModel<SharedString>()));
}

TEST(ListModelTest, EqualRowsLeaveTheModelUntouched) {
  const ListModel<SharedString> model({SharedString("a"), SharedString("b")});
  const auto reader = model.read();  // a write borrow now would stop the program
  EXPECT_FALSE(replace_model_if_changed(model, {SharedString("a"), SharedString("b")}));
}

TEST(ListModelTest, EmptyReplacedByEmptyKeepsItsModel) {
  const ListModel<ProfileRow> model;
  EXPECT_FALSE(replace_model_if_changed(model, {}));
  EXPECT_TRUE(model_if_changed(model, {}).same_model(model));
}

TEST(ListModelTest, ListChangedInItsLastRowIsReplacedWhole) {
  ConnectionRow first;
  first.id = "1";
  ConnectionRow second;
  second.id = "2";
  second.download_total = "1 KB";
  const ListModel<ConnectionRow> model({first, second});
  const ListModel<ConnectionRow> holder = model;  // another holder of the same model

  second.download_total = "2 KB";
  EXPECT_TRUE(replace_model_if_changed(model, {first, second}));
  const auto rows = holder.read();
  ASSERT_EQ(rows.rows().size(), 2u);
  EXPECT_EQ(rows.rows()[1].download_total, "2 KB");
}

TEST(ListModelTest, ModelIfChangedReturnsTheSameOrANewModel) {
  const ListModel<SharedString> model({SharedString("x")});
  EXPECT_TRUE(model_if_changed(model, {SharedString("x")}).same_model(model));
  const auto replaced = model_if_changed(model, {SharedString("y")});
  EXPECT_FALSE(replaced.same_model(model));
  EXPECT_EQ(model.read().rows()[0], "x");
  EXPECT_EQ(replaced.read().rows()[0], "y");
}

TEST(RowEqualityTest, GroupsDifferInANestedNode) {
  const auto a = group_with(node("HK", "80 ms", 1), node("JP", "120 ms", 1));
  EXPECT_TRUE(a == group_with(node("HK", "80 ms", 1), node("JP", "120 ms", 1)));
  EXPECT_FALSE(a == group_with(node("HK", "80 ms", 1), node("JP", "超时", 1)));
  EXPECT_FALSE(a == group_with(node("HK", "80 ms", 1), node("JP", "120 ms", 3)));
  // An odd node page ends with an empty filler cell.
  const auto filler = group_with(node("HK", "80 ms", 1), NodeRow{});
  EXPECT_FALSE(filler.nodes.read().rows()[0].right.present);
  EXPECT_FALSE(a == filler);
}

TEST(RowEqualityTest, TextsCompareByBytes) {
  TextPair a{SharedString("é"), SharedString("")};
  TextPair b{SharedString("e\xCC\x81"), SharedString("")};  // the same letter, decomposed
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == (TextPair{SharedString("é"), SharedString()}));
}

TEST(BorrowTest, WritingAModelThatIsBeingReadStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ListModel<SharedString> model;
  EXPECT_DEATH(
      {
        const auto reader = model.read();
        set_model_rows(model, {});
      },
      "borrow conflict");
}

}  // namespace
}  // namespace vantrell::protocol
