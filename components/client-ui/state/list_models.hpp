#pragma once

// The list models behind AppState's list properties.
//
// `RowListModel<Row>` holds the rows of one list: a UI row record of
// ui_rows.hpp, a QString (text lists) or a bool (flag lists). Views read a
// record's fields as roles named after them; text and flag lists have the one
// role `value`. The markup also gets `count` and `get(row)` (a map of the
// row's roles).
//
// The snapshot binding edits rows one by one (`set_row`, `append_row`,
// `remove_last_row`, `clear_rows`), so views keep their items, selection and
// scroll position; every edit sends the matching model signal and nothing
// else. Models belong to the UI thread.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

#include "client-ui/state/ui_rows.hpp"

namespace vantrell::ui {

class ListModelBase : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return rowCount(); }
  // The row's roles by name; an empty map for a row that does not exist.
  Q_INVOKABLE QVariantMap get(int row) const;

 signals:
  void count_changed();
};

namespace detail {
template <class Row>
struct RowRoles {
  static QHash<int, QByteArray> names() { return Row::role_names(); }
  static QVariant value(const Row& row, int role) { return row.role_value(role); }
};
template <>
struct RowRoles<QString> {
  static QHash<int, QByteArray> names() { return {{Qt::UserRole, "value"}}; }
  static QVariant value(const QString& row, int role) {
    return role == Qt::UserRole ? QVariant(row) : QVariant();
  }
};
template <>
struct RowRoles<bool> {
  static QHash<int, QByteArray> names() { return {{Qt::UserRole, "value"}}; }
  static QVariant value(bool row, int role) {
    return role == Qt::UserRole ? QVariant(row) : QVariant();
  }
};
}  // namespace detail

template <class Row>
class RowListModel final : public ListModelBase {
 public:
  using row_type = Row;

  explicit RowListModel(QObject* parent = nullptr) : ListModelBase(parent) {}
  RowListModel(std::vector<Row> rows, QObject* parent) : ListModelBase(parent) {
    rows_.reserve(rows.size());
    for (auto&& row : rows) {
      rows_.push_back(Cell{Row(std::move(row))});
    }
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const Row* r = row(index.row());
    if (r == nullptr || !checkIndex(index, CheckIndexOption::ParentIsInvalid)) return {};
    return detail::RowRoles<Row>::value(*r, role);
  }

  QHash<int, QByteArray> roleNames() const override { return detail::RowRoles<Row>::names(); }

  int size() const { return static_cast<int>(rows_.size()); }

  // Row i, or none past the end.
  const Row* row(int i) const {
    return i >= 0 && i < size() ? &rows_[static_cast<std::size_t>(i)].value : nullptr;
  }

  // Replaces row i (which must exist).
  void set_row(int i, Row value) {
    rows_[static_cast<std::size_t>(i)].value = std::move(value);
    const QModelIndex at = index(i);
    emit dataChanged(at, at);
  }

  void append_row(Row value) {
    const int at = size();
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(Cell{std::move(value)});
    endInsertRows();
    emit count_changed();
  }

  void remove_last_row() {
    if (rows_.empty()) return;
    const int at = size() - 1;
    beginRemoveRows(QModelIndex(), at, at);
    rows_.pop_back();
    endRemoveRows();
    emit count_changed();
  }

  // Removes every row in one operation; nothing happens to an empty model.
  void clear_rows() {
    if (rows_.empty()) return;
    beginRemoveRows(QModelIndex(), 0, size() - 1);
    rows_.clear();
    endRemoveRows();
    emit count_changed();
  }

 private:
  // One row in a cell of its own, so that flag lists hold real bools.
  struct Cell {
    Row value;
  };
  std::vector<Cell> rows_;
};

// One model type per list kind of the presentation record (the kind names
// of contract_state.def), as AppState's list properties hold them.
namespace app_state_model {
using text_list = RowListModel<QString>;
using flag_list = RowListModel<bool>;
using text_pair_list = RowListModel<TextPair>;
using group_row_list = RowListModel<GroupRow>;
using profile_row_list = RowListModel<ProfileRow>;
using connection_row_list = RowListModel<ConnectionRow>;
using rule_row_list = RowListModel<RuleRow>;
using entry_row_list = RowListModel<LogRow>;
using check_row_list = RowListModel<CheckRow>;
using overview_row_list = RowListModel<OptionRow>;
}  // namespace app_state_model

// Compiled once, in list_models.cpp.
extern template class RowListModel<QString>;
extern template class RowListModel<bool>;
extern template class RowListModel<TextPair>;
extern template class RowListModel<NodePair>;
extern template class RowListModel<GroupRow>;
extern template class RowListModel<ProfileRow>;
extern template class RowListModel<ConnectionRow>;
extern template class RowListModel<RuleRow>;
extern template class RowListModel<LogRow>;
extern template class RowListModel<CheckRow>;
extern template class RowListModel<OptionRow>;

}  // namespace vantrell::ui
