#include "client-ui/state/list_models.hpp"

namespace vantrell::ui {

QVariantMap ListModelBase::get(int row) const {
  QVariantMap map;
  const QModelIndex at = index(row);
  if (!at.isValid()) return map;
  const auto names = roleNames();
  for (auto it = names.begin(); it != names.end(); ++it) {
    map.insert(QString::fromUtf8(it.value()), data(at, it.key()));
  }
  return map;
}

QVariantMap node_row_map(const NodeRow& row) {
  QVariantMap map;
  const auto names = NodeRow::role_names();
  for (auto it = names.begin(); it != names.end(); ++it) {
    map.insert(QString::fromUtf8(it.value()), row.role_value(it.key()));
  }
  return map;
}

QVariant to_role_value(NodePairModel* nodes) {
  return QVariant::fromValue<QObject*>(nodes);
}

template class RowListModel<QString>;
template class RowListModel<bool>;
template class RowListModel<TextPair>;
template class RowListModel<NodePair>;
template class RowListModel<GroupRow>;
template class RowListModel<ProfileRow>;
template class RowListModel<ConnectionRow>;
template class RowListModel<RuleRow>;
template class RowListModel<LogRow>;
template class RowListModel<CheckRow>;
template class RowListModel<OptionRow>;

}  // namespace vantrell::ui
