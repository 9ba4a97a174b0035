#pragma once

// The row records of the UI's list properties. Each mirrors one row table of
// the presentation record field for field (desktop-protocol's rows/*.def):
// texts become QStrings, numbers ints, flags bools. The fields keep their
// wire names, which are also the role names the list views read.
//
// Two records differ from their wire form: `NodePair` names its nodes
// `first` and `second` (left and right on the wire), and `GroupRow` holds
// its nodes as a node model of its own (kept per group by the snapshot
// binding, compared by identity) instead of a list of pairs.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace vantrell::ui {

template <class Row>
class RowListModel;

inline QVariant to_role_value(const QString& value) {
  return value;
}
inline QVariant to_role_value(bool value) {
  return value;
}
inline QVariant to_role_value(int value) {
  return value;
}

namespace ui_row_kind {
using text = QString;
using flag = bool;
using int32 = int;
}  // namespace ui_row_kind

#define VANTRELL_UI_ROW_TYPE NodeRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/node_row.def"
#include "client-ui/state/ui_row_struct.inc"

// A node seen from the markup: a map of its fields by name.
QVariantMap node_row_map(const NodeRow& row);

// One line of a group card: two nodes side by side.
struct NodePair {
  NodeRow first;
  NodeRow second;

  bool operator==(const NodePair&) const = default;

  static QHash<int, QByteArray> role_names() {
    return {{Qt::UserRole, "first"}, {Qt::UserRole + 1, "second"}};
  }
  QVariant role_value(int role) const {
    if (role == Qt::UserRole) return node_row_map(first);
    if (role == Qt::UserRole + 1) return node_row_map(second);
    return {};
  }
};

using NodePairModel = RowListModel<NodePair>;

// A group's node model, or none for a group without nodes (its card then
// shows an empty node list).
QVariant to_role_value(NodePairModel* nodes);

namespace ui_row_kind {
using node_pair_list = NodePairModel*;
}  // namespace ui_row_kind

#define VANTRELL_UI_ROW_TYPE TextPair
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/text_pair.def"
#include "client-ui/state/ui_row_struct.inc"

#define VANTRELL_UI_ROW_TYPE GroupRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/group_row.def"
#include "client-ui/state/ui_row_struct.inc"

#define VANTRELL_UI_ROW_TYPE ProfileRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/profile_row.def"
#include "client-ui/state/ui_row_struct.inc"

#define VANTRELL_UI_ROW_TYPE ConnectionRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/connection_row.def"
#include "client-ui/state/ui_row_struct.inc"

#define VANTRELL_UI_ROW_TYPE RuleRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/rule_row.def"
#include "client-ui/state/ui_row_struct.inc"

// The wire's EntryRow: log lines, detection categories, tool output rows.
#define VANTRELL_UI_ROW_TYPE LogRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/entry_row.def"
#include "client-ui/state/ui_row_struct.inc"

#define VANTRELL_UI_ROW_TYPE CheckRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/check_row.def"
#include "client-ui/state/ui_row_struct.inc"

// The wire's OverviewRow: the entries of the home network card.
#define VANTRELL_UI_ROW_TYPE OptionRow
#define VANTRELL_UI_ROW_DEF "desktop-protocol/contract/rows/overview_row.def"
#include "client-ui/state/ui_row_struct.inc"

}  // namespace vantrell::ui
