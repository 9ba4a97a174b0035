#pragma once

// Writing a presentation snapshot into the UI globals.
//
// `bind_snapshot` writes every field of the snapshot except the UI's own
// layout numbers (2 to 14) into its `AppState` property, in wire order; the
// field-to-property table is generated from the record's field table and its
// crosswalk (app_state_fields.def). It computes nothing and writes only what
// differs:
//   - scalars are set only when the value differs (texts by bytes, a NaN
//     float always);
//   - the eight page lists (groups, profiles, connections, rules, logs,
//     detection rows, the two result lists) live in persistent models that
//     are edited row by row: a changed row is set, new rows are appended,
//     surplus rows are removed from the end, an emptied list is cleared at
//     once;
//   - each proxy group keeps its node model under the group's name (its
//     first text) for as long as it is listed with nodes;
//   - the other lists get a new model only when some element differs.
// Fields the UI also edits itself (search text, form inputs) are thereby
// left alone by a snapshot that carries the same text.
//
// `apply_theme_pack` writes the appearance fields into `Theme`.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>

#include "client-ui/state/app_state.hpp"
#include "client-ui/window/main_window.hpp"
#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::ui {

// The models that outlive single snapshots: the eight persistent page-list
// models (owned by AppState, whose properties hold them) and the node model
// of every group listed with nodes, by group name.
struct UiModels {
  QPointer<app_state_model::group_row_list> groups;
  QPointer<app_state_model::profile_row_list> profiles;
  QPointer<app_state_model::connection_row_list> connections;
  QPointer<app_state_model::rule_row_list> rules;
  QPointer<app_state_model::entry_row_list> logs;
  QPointer<app_state_model::entry_row_list> detection_rows;
  QPointer<app_state_model::check_row_list> detection_results;
  QPointer<app_state_model::check_row_list> claude_results;
  std::map<QString, QPointer<NodePairModel>> node_models;
};

// Creates the eight persistent models empty and installs them into their
// AppState properties, once, before the first snapshot is bound.
UiModels install_snapshot_models(AppState& app_state);

// Rows held by all models together (the memory trim compares it).
std::size_t total_model_rows(const UiModels& models);

void bind_snapshot(const protocol::ContractSnapshot& snapshot, AppState& app_state,
                   UiModels& models);

void apply_theme_pack(const protocol::ContractSnapshot& snapshot, MainWindow& window,
                      const std::optional<std::filesystem::path>& data_dir);

// Sets one property of a global when the value differs (texts byte-wise; a
// NaN number is always written). False when the global has no such property.
bool write_property(QObject& target, const char* name, const QVariant& value);

}  // namespace vantrell::ui
