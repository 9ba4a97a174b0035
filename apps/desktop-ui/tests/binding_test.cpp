// The snapshot binding: every bound field reaches its AppState property, an
// unchanged snapshot writes nothing, persistent lists are edited row by row,
// replaced lists get a new model only on a difference, and each proxy group
// keeps its node model under its name.

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "desktop-protocol/tests/test_values.hpp"
#include "desktop-ui/binding/snapshot_binding.hpp"

namespace vantrell::ui {
namespace {

using protocol::testing::changed;

// Lets the models released by the binding go (they are deleted later).
void release_dropped_models() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts every signal an object sends (of its own class and above QObject).
class SignalLog {
 public:
  explicit SignalLog(const QObject* object) {
    const QMetaObject* meta = object->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal) continue;
      spies_.push_back(std::make_unique<QSignalSpy>(object, method));
    }
  }

  // "name xN" for every signal sent since the log was made.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& spy : spies_) {
      if (spy->count() > 0) {
        out.push_back(spy->signal().toStdString() + " x" + std::to_string(spy->count()));
      }
    }
    return out;
  }

 private:
  std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

std::vector<ListModelBase*> list_models_of(const AppState& state) {
  std::vector<ListModelBase*> models;
  const QMetaObject* meta = state.metaObject();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    auto* model = meta->property(i).read(&state).value<ListModelBase*>();
    if (model != nullptr) models.push_back(model);
  }
  return models;
}

template <class Row>
protocol::ListModel<Row> list_of(std::vector<Row> rows) {
  return protocol::ListModel<Row>(std::move(rows));
}

protocol::ProfileRow profile(const char* id, const char* name) {
  protocol::ProfileRow row;
  row.id = id;
  row.name = name;
  row.source = "https://example.invalid/sub";
  return row;
}

protocol::NodePair node_pair(const char* left, const char* right) {
  protocol::NodePair pair;
  pair.left.id = left;
  pair.left.name = left;
  pair.left.tone = 1;
  pair.right.id = right;
  pair.right.name = right;
  return pair;
}

protocol::GroupRow group(const char* id, std::vector<protocol::NodePair> nodes) {
  protocol::GroupRow row;
  row.id = id;
  row.name = id;
  row.current = "node";
  row.nodes = list_of(std::move(nodes));
  return row;
}

class Binding : public ::testing::Test {
 protected:
  void bind(const protocol::ContractSnapshot& snapshot) { bind_snapshot(snapshot, state, models); }

  AppState state;
  UiModels models = install_snapshot_models(state);
};

// ---- every field --------------------------------------------------------------

QString qt(const protocol::SharedString& text) {
  return QString::fromUtf8(text.view().data(), static_cast<qsizetype>(text.size()));
}

TEST_F(Binding, AFreshAppStateHoldsTheDefaultSnapshot) {
  const SignalLog log(&state);
  bind(protocol::ContractSnapshot{});
  EXPECT_EQ(log.sent(), std::vector<std::string>{}) << "AppState's defaults are the wire defaults";

  EXPECT_EQ(state.download_rate_text(), QStringLiteral("0 B/s"));
  EXPECT_EQ(state.upload_total_text(), QStringLiteral("0 B"));
  EXPECT_EQ(state.connection_count_text(), QStringLiteral("0"));
  EXPECT_TRUE(state.connection_sort_descending());
  EXPECT_TRUE(state.detection_report_view());
  EXPECT_TRUE(state.theme_pack_active());
  EXPECT_EQ(state.text_scale_percent(), 100);
  EXPECT_EQ(state.appearance_mode(), 2);
  EXPECT_EQ(state.claude_detail_card(), -1);
  EXPECT_EQ(state.language_setting(), QStringLiteral("system"));
  EXPECT_EQ(state.detection_region(), QStringLiteral("全部识别地区"));
}

TEST_F(Binding, EveryBoundFieldReachesItsPropertyAndASecondPassWritesNothing) {
  const protocol::ContractSnapshot snapshot = changed(protocol::ContractSnapshot{});
  bind(snapshot);

#define VANTRELL_FIELD_CHECK_flag(wire, ui) EXPECT_EQ(state.ui(), snapshot.wire) << #ui;
#define VANTRELL_FIELD_CHECK_int32(wire, ui) EXPECT_EQ(state.ui(), snapshot.wire) << #ui;
#define VANTRELL_FIELD_CHECK_float32(wire, ui) \
  EXPECT_EQ(state.ui(), static_cast<double>(snapshot.wire)) << #ui;
#define VANTRELL_FIELD_CHECK_text(wire, ui) EXPECT_EQ(state.ui(), qt(snapshot.wire)) << #ui;
#define VANTRELL_FIELD_CHECK_LIST(wire, ui) \
  EXPECT_EQ(static_cast<std::size_t>(state.ui()->count()), snapshot.wire.size()) << #ui;
#define VANTRELL_FIELD_CHECK_text_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_flag_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_text_pair_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_group_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_profile_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_connection_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_rule_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_entry_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_check_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_FIELD_CHECK_overview_row_list VANTRELL_FIELD_CHECK_LIST
#define VANTRELL_APP_STATE_FIELD(index, wire, ui, kind) VANTRELL_FIELD_CHECK_##kind(wire, ui)
#include "client-ui/state/app_state_fields.def"
#undef VANTRELL_APP_STATE_FIELD

  // A row's fields keep their order: the second profile and its last flag.
  const auto* second = state.profiles()->row(1);
  ASSERT_NE(second, nullptr);
  const auto wire_profiles = snapshot.profile_rows.read();
  EXPECT_EQ(second->name, qt(wire_profiles.rows()[1].name));
  EXPECT_EQ(second->builtin, wire_profiles.rows()[1].builtin);

  release_dropped_models();
  std::vector<std::unique_ptr<SignalLog>> logs;
  logs.push_back(std::make_unique<SignalLog>(&state));
  const auto lists = list_models_of(state);
  for (ListModelBase* model : lists) {
    logs.push_back(std::make_unique<SignalLog>(model));
  }
  for (const auto& [name, nodes] : models.node_models) {
    logs.push_back(std::make_unique<SignalLog>(nodes.data()));
  }

  bind(snapshot);
  for (const auto& log : logs) {
    EXPECT_EQ(log->sent(), std::vector<std::string>{});
  }
  EXPECT_EQ(list_models_of(state), lists) << "no model was replaced";
}

TEST_F(Binding, ANaNIsWrittenEveryTimeAndLayoutNumbersNeverAre) {
  protocol::ContractSnapshot snapshot;
  snapshot.notice_age_seconds = std::numeric_limits<float>::quiet_NaN();
  bind(snapshot);
  EXPECT_TRUE(std::isnan(state.notice_value()));

  const SignalLog log(&state);
  snapshot.ui_layout_value_01 = 12.5f;
  snapshot.ui_layout_value_13 = -3.0f;
  bind(snapshot);
  EXPECT_EQ(log.sent(), std::vector<std::string>{"notice_value_changed() x1"});
}

// ---- texts ---------------------------------------------------------------------------

TEST_F(Binding, TextsCompareByBytesAndTypedTextSurvivesTheSameText) {
  protocol::ContractSnapshot snapshot;
  snapshot.exclusion_input = "1.2.3.4";
  bind(snapshot);

  // The user types; the next snapshot carries exactly the typed text.
  state.set_exclusion_input(QStringLiteral("example.com"));
  const QSignalSpy typed(&state, &AppState::exclusion_input_changed);
  snapshot.exclusion_input = "example.com";
  bind(snapshot);
  EXPECT_EQ(typed.count(), 0);

  snapshot.exclusion_input = "other.example";
  bind(snapshot);
  EXPECT_EQ(typed.count(), 1);
  EXPECT_EQ(state.exclusion_input(), QStringLiteral("other.example"));

  // "é" precomposed, then as e and a combining acute accent.
  snapshot.search_text = "caf\xC3\xA9";
  bind(snapshot);
  const QSignalSpy search(&state, &AppState::page_search_text_changed);
  snapshot.search_text = "cafe\xCC\x81";
  bind(snapshot);
  EXPECT_EQ(search.count(), 1);
  EXPECT_EQ(state.page_search_text().toUtf8(), QByteArray("cafe\xCC\x81"));
}

// ---- persistent lists ---------------------------------------------------------------

TEST_F(Binding, APersistentListShrinkingFromFiveToThreeLosesItsLastRowsLastFirst) {
  QAbstractItemModelTester tester(state.profiles(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  protocol::ContractSnapshot snapshot;
  snapshot.profile_rows =
      list_of<protocol::ProfileRow>({profile("a", "A"), profile("b", "B"), profile("c", "C"),
                                     profile("d", "D"), profile("e", "E")});
  bind(snapshot);
  ASSERT_EQ(state.profiles()->count(), 5);
  auto* model = state.profiles();

  const QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  const QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  const QSignalSpy data(model, &QAbstractItemModel::dataChanged);
  snapshot.profile_rows = list_of<protocol::ProfileRow>(
      {profile("a", "A"), profile("b", "B renamed"), profile("c", "C")});
  bind(snapshot);

  EXPECT_EQ(state.profiles(), model) << "the persistent model is kept";
  ASSERT_EQ(removed.count(), 2);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 4);
  EXPECT_EQ(removed.at(1).at(1).toInt(), 3);
  EXPECT_EQ(inserted.count(), 0);
  ASSERT_EQ(data.count(), 1) << "only the changed row is set";
  EXPECT_EQ(data.at(0).at(0).toModelIndex().row(), 1);
  EXPECT_EQ(model->get(1).value(QStringLiteral("name")).toString(), QStringLiteral("B renamed"));
}

TEST_F(Binding, AChangedConnectionChangesOnlyItsRowAndAnEmptiedListClearsAtOnce) {
  auto connection = [](const char* id, const char* rate) {
    protocol::ConnectionRow row;
    row.id = id;
    row.host = "example.com:443";
    row.download_rate = rate;
    return row;
  };
  QAbstractItemModelTester tester(state.connections(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  protocol::ContractSnapshot snapshot;
  snapshot.connection_rows = list_of<protocol::ConnectionRow>(
      {connection("1", "1 KB/s"), connection("2", "2 KB/s"), connection("3", "3 KB/s")});
  bind(snapshot);

  auto* model = state.connections();
  const QSignalSpy data(model, &QAbstractItemModel::dataChanged);
  const QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  snapshot.connection_rows = list_of<protocol::ConnectionRow>(
      {connection("1", "1 KB/s"), connection("2", "9 KB/s"), connection("3", "3 KB/s")});
  bind(snapshot);
  ASSERT_EQ(data.count(), 1);
  EXPECT_EQ(data.at(0).at(0).toModelIndex().row(), 1);
  EXPECT_EQ(data.at(0).at(1).toModelIndex().row(), 1);

  snapshot.connection_rows = list_of<protocol::ConnectionRow>({});
  bind(snapshot);
  ASSERT_EQ(removed.count(), 1) << "one removal of every row";
  EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
  EXPECT_EQ(removed.at(0).at(2).toInt(), 2);

  // An empty list that stays empty is not touched.
  const SignalLog log(model);
  bind(snapshot);
  EXPECT_EQ(log.sent(), std::vector<std::string>{});
}

// ---- replaced lists --------------------------------------------------------------------

TEST_F(Binding, AReplacedListGetsANewModelOnlyWhenAnElementDiffers) {
  protocol::ContractSnapshot snapshot;
  snapshot.rule_type_choices = list_of<protocol::SharedString>({"DOMAIN", "DOMAIN-SUFFIX"});
  bind(snapshot);
  const QPointer<ListModelBase> first = state.rule_policy_options();
  ASSERT_EQ(first->count(), 2);

  const QSignalSpy property(&state, &AppState::rule_policy_options_changed);
  snapshot.rule_type_choices = list_of<protocol::SharedString>({"DOMAIN", "DOMAIN-SUFFIX"});
  bind(snapshot);
  EXPECT_EQ(property.count(), 0);
  EXPECT_EQ(state.rule_policy_options(), first.data());

  snapshot.rule_type_choices = list_of<protocol::SharedString>({"DOMAIN", "IP-CIDR"});
  bind(snapshot);
  EXPECT_EQ(property.count(), 1);
  EXPECT_NE(state.rule_policy_options(), first.data());
  EXPECT_EQ(state.rule_policy_options()->get(1).value(QStringLiteral("value")).toString(),
            QStringLiteral("IP-CIDR"));
  release_dropped_models();
  EXPECT_TRUE(first.isNull()) << "the old model is released";

  // Flags and rows of records are compared field by field as well.
  snapshot.rule_shortcut_on = list_of<bool>({true, false});
  snapshot.overview_rows = list_of<protocol::OverviewRow>({protocol::OverviewRow{}});
  bind(snapshot);
  const auto* flags = state.rule_shortcut_enabled();
  const auto* overview = state.network_info_rows();
  bind(snapshot);
  EXPECT_EQ(state.rule_shortcut_enabled(), flags);
  EXPECT_EQ(state.network_info_rows(), overview);
  protocol::OverviewRow entry;
  entry.flag_2 = true;
  snapshot.overview_rows = list_of<protocol::OverviewRow>({entry});
  snapshot.rule_shortcut_on = list_of<bool>({true, true});
  bind(snapshot);
  EXPECT_NE(state.rule_shortcut_enabled(), flags);
  EXPECT_NE(state.network_info_rows(), overview);
}

// ---- groups and their node models -------------------------------------------------------

TEST_F(Binding, EachGroupKeepsItsNodeModelUnderItsName) {
  QAbstractItemModelTester tester(state.proxy_groups(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  protocol::ContractSnapshot snapshot;
  snapshot.proxy_groups = list_of<protocol::GroupRow>(
      {group("Proxy", {node_pair("a", "b")}), group("Auto", {node_pair("c", "d")})});
  bind(snapshot);
  ASSERT_EQ(models.node_models.size(), 2u);
  const QPointer<NodePairModel> proxy_nodes = models.node_models.at(QStringLiteral("Proxy"));
  const QPointer<NodePairModel> auto_nodes = models.node_models.at(QStringLiteral("Auto"));
  EXPECT_EQ(state.proxy_groups()->row(0)->nodes, proxy_nodes.data());
  EXPECT_EQ(state.proxy_groups()->get(1).value(QStringLiteral("nodes")).value<QObject*>(),
            auto_nodes.data());

  // New nodes in "Proxy": row edits in its node model, its group row stays.
  QAbstractItemModelTester node_tester(proxy_nodes.data(),
                                       QAbstractItemModelTester::FailureReportingMode::Fatal);
  const QSignalSpy group_rows(state.proxy_groups(), &QAbstractItemModel::dataChanged);
  const QSignalSpy node_rows(proxy_nodes.data(), &QAbstractItemModel::rowsInserted);
  snapshot.proxy_groups =
      list_of<protocol::GroupRow>({group("Proxy", {node_pair("a", "b"), node_pair("e", "f")}),
                                   group("Auto", {node_pair("c", "d")})});
  bind(snapshot);
  EXPECT_EQ(group_rows.count(), 0);
  EXPECT_EQ(node_rows.count(), 1);
  EXPECT_EQ(proxy_nodes->get(1)
                .value(QStringLiteral("first"))
                .toMap()
                .value(QStringLiteral("name"))
                .toString(),
            QStringLiteral("e"));

  // "Auto" renamed: its row is rebuilt with a new node model, the old one goes.
  snapshot.proxy_groups =
      list_of<protocol::GroupRow>({group("Proxy", {node_pair("a", "b"), node_pair("e", "f")}),
                                   group("Fallback", {node_pair("c", "d")})});
  bind(snapshot);
  ASSERT_EQ(group_rows.count(), 1);
  EXPECT_EQ(group_rows.at(0).at(0).toModelIndex().row(), 1);
  EXPECT_FALSE(models.node_models.contains(QStringLiteral("Auto")));
  const QPointer<NodePairModel> fallback_nodes = models.node_models.at(QStringLiteral("Fallback"));
  EXPECT_NE(fallback_nodes.data(), auto_nodes.data());
  EXPECT_EQ(state.proxy_groups()->row(1)->nodes, fallback_nodes.data());
  EXPECT_EQ(fallback_nodes->count(), 1);
  release_dropped_models();
  EXPECT_TRUE(auto_nodes.isNull());
  EXPECT_FALSE(proxy_nodes.isNull());

  // A group listed without nodes has no node model; when they come back, a
  // fresh one is made.
  snapshot.proxy_groups = list_of<protocol::GroupRow>({group("Proxy", {})});
  bind(snapshot);
  EXPECT_TRUE(models.node_models.empty());
  EXPECT_EQ(state.proxy_groups()->count(), 1);
  EXPECT_EQ(state.proxy_groups()->row(0)->nodes, nullptr);
  release_dropped_models();
  EXPECT_TRUE(proxy_nodes.isNull());
  snapshot.proxy_groups = list_of<protocol::GroupRow>({group("Proxy", {node_pair("a", "b")})});
  bind(snapshot);
  ASSERT_TRUE(models.node_models.contains(QStringLiteral("Proxy")));
  EXPECT_EQ(state.proxy_groups()->row(0)->nodes, models.node_models.at(QStringLiteral("Proxy")));
  EXPECT_EQ(total_model_rows(models), 2u) << "one group and its one node pair";
}

// ---- derived state ---------------------------------------------------------------------------

TEST_F(Binding, TheNoticeBlocksOnlyWithATextAndTheFlag) {
  const QSignalSpy blocking(&state, &AppState::notice_blocking_changed);
  protocol::ContractSnapshot snapshot;
  snapshot.notice_is_persistent = true;
  bind(snapshot);
  EXPECT_FALSE(state.notice_blocking());
  snapshot.notice_text = "核心已停止";
  bind(snapshot);
  EXPECT_TRUE(state.notice_blocking());
  snapshot.notice_text = "";
  bind(snapshot);
  EXPECT_FALSE(state.notice_blocking());
  EXPECT_EQ(blocking.count(), 2);
}

}  // namespace
}  // namespace vantrell::ui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
