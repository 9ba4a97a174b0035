#include "desktop-ui/binding/snapshot_binding.hpp"

#include <QAnyStringView>
#include <QMetaProperty>
#include <QString>
#include <QUtf8StringView>
#include <QVariant>

#include <cmath>
#include <set>
#include <type_traits>
#include <vector>

namespace vantrell::ui {

namespace {

namespace wire = protocol;

// ---- fields -------------------------------------------------------------------
//
// Texts compare by their characters: the pipe's texts are valid UTF-8 (the
// decoder refuses anything else), so that is the same as comparing bytes, and
// no normalisation takes place.

QString to_ui(const wire::SharedString& text) {
  const auto view = text.view();
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

bool same_text(const wire::SharedString& text, const QString& ui) {
  const auto view = text.view();
  return QAnyStringView::equal(QUtf8StringView(view.data(), static_cast<qsizetype>(view.size())),
                               ui);
}

bool field_matches(const wire::SharedString& w, const QString& u) {
  return same_text(w, u);
}
bool field_matches(bool w, bool u) {
  return w == u;
}
bool field_matches(std::int32_t w, int u) {
  return w == u;
}
// A group's node model is compared by identity where the groups are bound.
bool field_matches(const wire::ListModel<wire::NodePair>& /*w*/, NodePairModel* /*u*/) {
  return true;
}

void assign_field(QString& u, const wire::SharedString& w) {
  u = to_ui(w);
}
void assign_field(bool& u, bool w) {
  u = w;
}
void assign_field(int& u, std::int32_t w) {
  u = w;
}
// Set where the groups are bound.
void assign_field(NodePairModel*& /*u*/, const wire::ListModel<wire::NodePair>& /*w*/) {}

// ---- rows -----------------------------------------------------------------------

bool row_matches(const wire::SharedString& w, const QString& u) {
  return same_text(w, u);
}
QString convert_row(const wire::SharedString& w) {
  return to_ui(w);
}
bool row_matches(bool w, bool u) {
  return w == u;
}
bool convert_row(bool w) {
  return w;
}

#define VANTRELL_WIRE_ROW wire::NodeRow
#define VANTRELL_UI_ROW NodeRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/node_row.def"
#include "desktop-ui/binding/row_binding.inc"

bool row_matches(const wire::NodePair& w, const NodePair& u) {
  return row_matches(w.left, u.first) && row_matches(w.right, u.second);
}
NodePair convert_row(const wire::NodePair& w) {
  return NodePair{convert_row(w.left), convert_row(w.right)};
}

#define VANTRELL_WIRE_ROW wire::TextPair
#define VANTRELL_UI_ROW TextPair
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/text_pair.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::GroupRow
#define VANTRELL_UI_ROW GroupRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/group_row.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::ProfileRow
#define VANTRELL_UI_ROW ProfileRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/profile_row.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::ConnectionRow
#define VANTRELL_UI_ROW ConnectionRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/connection_row.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::RuleRow
#define VANTRELL_UI_ROW RuleRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/rule_row.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::EntryRow
#define VANTRELL_UI_ROW LogRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/entry_row.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::CheckRow
#define VANTRELL_UI_ROW CheckRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/check_row.def"
#include "desktop-ui/binding/row_binding.inc"

#define VANTRELL_WIRE_ROW wire::OverviewRow
#define VANTRELL_UI_ROW OptionRow
#define VANTRELL_ROW_TABLE "desktop-protocol/contract/rows/overview_row.def"
#include "desktop-ui/binding/row_binding.inc"

// ---- the list procedures ----------------------------------------------------------

// Brings the model's rows in line with `rows` by editing it: an empty list
// clears the model in one operation; otherwise a row that differs is set,
// rows past the end are appended, and surplus rows are removed from the end.
template <class Source, class Model, class Matches, class Convert>
void edit_rows(const std::vector<Source>& rows, Model& model, Matches matches, Convert convert) {
  if (rows.empty()) {
    model.clear_rows();
    return;
  }
  const int n = static_cast<int>(rows.size());
  for (int i = 0; i < n; ++i) {
    const auto& source = rows[static_cast<std::size_t>(i)];
    if (i >= model.size()) {
      model.append_row(convert(source));
      continue;
    }
    const auto* current = model.row(i);
    if (current == nullptr || !matches(source, *current)) model.set_row(i, convert(source));
  }
  while (model.size() > n) {
    model.remove_last_row();
  }
}

template <class WireRow, class Model>
void update_model_rows(const std::vector<WireRow>& rows, Model& model) {
  edit_rows(
      rows, model,
      [](const WireRow& w, const typename Model::row_type& u) { return row_matches(w, u); },
      [](const WireRow& w) { return convert_row(w); });
}

// Keeps the property's model when every element equals its row; otherwise
// gives the property a new model holding all elements.
template <class WireRow, class Get, class Set>
void replace_model_if_changed(const std::vector<WireRow>& rows, AppState& state, Get get, Set set) {
  using Model = std::remove_pointer_t<std::invoke_result_t<Get, AppState&>>;
  const Model* current = (state.*get)();
  if (current != nullptr && current->size() == static_cast<int>(rows.size())) {
    bool same = true;
    for (int i = 0; same && i < current->size(); ++i) {
      const auto* row = current->row(i);
      same = row != nullptr && row_matches(rows[static_cast<std::size_t>(i)], *row);
    }
    if (same) return;
  }
  std::vector<typename Model::row_type> converted;
  converted.reserve(rows.size());
  for (const auto& row : rows) {
    converted.push_back(convert_row(row));
  }
  (state.*set)(new Model(std::move(converted), nullptr));
}

// The group's node model: kept under the group's name while the group has
// nodes (created on first need), dropped when it has none.
NodePairModel* group_node_model(UiModels& models, QObject& owner, const wire::GroupRow& group) {
  const QString name = to_ui(group.id);
  const auto reader = group.nodes.read();
  const auto& pairs = reader.rows();
  auto found = models.node_models.find(name);
  if (pairs.empty()) {
    if (found != models.node_models.end()) {
      if (found->second) found->second->deleteLater();
      models.node_models.erase(found);
    }
    return nullptr;
  }
  if (found == models.node_models.end() || !found->second) {
    found = models.node_models.insert_or_assign(name, new NodePairModel(&owner)).first;
  }
  update_model_rows(pairs, *found->second);
  return found->second;
}

// Drops the node models of groups that the new rows no longer list.
void prune_node_models(UiModels& models, const std::vector<GroupRow>& rows) {
  std::set<QString> listed;
  for (const GroupRow& row : rows) {
    listed.insert(row.id);
  }
  for (auto it = models.node_models.begin(); it != models.node_models.end();) {
    if (listed.contains(it->first) && it->second) {
      ++it;
      continue;
    }
    if (it->second) it->second->deleteLater();
    it = models.node_models.erase(it);
  }
}

void bind_proxy_groups(const std::vector<wire::GroupRow>& groups,
                       app_state_model::group_row_list& model, UiModels& models) {
  std::vector<GroupRow> next;
  next.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const wire::GroupRow& group = groups[i];
    NodePairModel* nodes = group_node_model(models, model, group);
    const GroupRow* current = model.row(static_cast<int>(i));
    if (current != nullptr && row_matches(group, *current) && current->nodes == nodes) {
      next.push_back(*current);
      continue;
    }
    GroupRow row = convert_row(group);
    row.nodes = nodes;
    next.push_back(std::move(row));
  }
  prune_node_models(models, next);
  edit_rows(
      next, model, [](const GroupRow& a, const GroupRow& b) { return a == b; },
      [](const GroupRow& row) { return row; });
}

// ---- one field -----------------------------------------------------------------------

template <class Get, class Set>
void bind_field(bool value, AppState& state, Get get, Set set, UiModels& /*models*/) {
  if ((state.*get)() != value) (state.*set)(value);
}

template <class Get, class Set>
void bind_field(std::int32_t value, AppState& state, Get get, Set set, UiModels& /*models*/) {
  if ((state.*get)() != value) (state.*set)(value);
}

// Set unless equal; a NaN is never equal, so it is written every time.
template <class Get, class Set>
void bind_field(float value, AppState& state, Get get, Set set, UiModels& /*models*/) {
  const double next = value;
  if (!((state.*get)() == next)) (state.*set)(next);
}

template <class Get, class Set>
void bind_field(const wire::SharedString& value, AppState& state, Get get, Set set,
                UiModels& /*models*/) {
  if (!same_text(value, (state.*get)())) (state.*set)(to_ui(value));
}

template <class Row>
constexpr bool kPersistentList =
    std::is_same_v<Row, wire::ProfileRow> || std::is_same_v<Row, wire::ConnectionRow> ||
    std::is_same_v<Row, wire::RuleRow> || std::is_same_v<Row, wire::EntryRow> ||
    std::is_same_v<Row, wire::CheckRow>;

template <class Row, class Get, class Set>
void bind_field(const wire::ListModel<Row>& list, AppState& state, Get get, Set set,
                UiModels& models) {
  const auto reader = list.read();
  const auto& rows = reader.rows();
  if constexpr (std::is_same_v<Row, wire::GroupRow>) {
    bind_proxy_groups(rows, *(state.*get)(), models);
  } else if constexpr (kPersistentList<Row>) {
    update_model_rows(rows, *(state.*get)());
  } else {
    replace_model_if_changed(rows, state, get, set);
  }
}

bool values_equal(const QVariant& current, const QVariant& next) {
  if (next.typeId() == QMetaType::Double) {
    const double n = next.toDouble();
    if (std::isnan(n)) return false;
    return current.toDouble() == n;
  }
  return current == next;
}

}  // namespace

UiModels install_snapshot_models(AppState& app_state) {
  UiModels models;
  models.groups = app_state.proxy_groups();
  models.profiles = app_state.profiles();
  models.connections = app_state.connections();
  models.rules = app_state.rules();
  models.logs = app_state.log_rows();
  models.detection_rows = app_state.detection_rows();
  models.detection_results = app_state.detection_results();
  models.claude_results = app_state.claude_results();
  return models;
}

std::size_t total_model_rows(const UiModels& models) {
  std::size_t total = 0;
  const auto add = [&](const auto& model) {
    if (model) total += static_cast<std::size_t>(model->size());
  };
  add(models.groups);
  add(models.profiles);
  add(models.connections);
  add(models.rules);
  add(models.logs);
  add(models.detection_rows);
  add(models.detection_results);
  add(models.claude_results);
  for (const auto& [name, model] : models.node_models) {
    add(model);
  }
  return total;
}

void bind_snapshot(const protocol::ContractSnapshot& snapshot, AppState& app_state,
                   UiModels& models) {
#define VANTRELL_APP_STATE_FIELD(index, wire_name, ui_name, kind) \
  bind_field(snapshot.wire_name, app_state, &AppState::ui_name, &AppState::set_##ui_name, models);
#include "client-ui/state/app_state_fields.def"
#undef VANTRELL_APP_STATE_FIELD
}

bool write_property(QObject& target, const char* name, const QVariant& value) {
  const QMetaObject* meta = target.metaObject();
  const int index = meta->indexOfProperty(name);
  if (index < 0) return false;
  const QMetaProperty property = meta->property(index);
  QVariant converted = value;
  if (!converted.convert(property.metaType())) return false;
  if (values_equal(property.read(&target), converted)) return true;
  property.write(&target, converted);
  return true;
}

void apply_theme_pack(const protocol::ContractSnapshot& snapshot, MainWindow& window,
                      const std::optional<std::filesystem::path>& /*data_dir*/) {
  QObject* theme = theme_global(window);
  if (theme == nullptr) return;
  theme->setProperty("appearance_mode", snapshot.theme_mode_index);
  theme->setProperty("system_dark", snapshot.dark_appearance);
  theme->setProperty("accent_index", snapshot.accent_color_index);
  theme->setProperty("text_scale", static_cast<double>(snapshot.text_scale_percent) / 100.0);
  theme->setProperty("host_dark", snapshot.seasonal_greeting_hidden);
  theme->setProperty("holiday_themes", snapshot.seasonal_period_reached);
  theme->setProperty("seasonal_index", snapshot.appearance_style_index);
}

}  // namespace vantrell::ui
