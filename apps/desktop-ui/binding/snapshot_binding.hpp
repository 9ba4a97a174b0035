#pragma once

// Writing a presentation snapshot into the UI globals.
//
// `bind_snapshot` writes the snapshot's fields into `AppState`,
// compare-before-set, so unchanged fields cause no re-evaluation; the list
// fields go into the shared list models (`UiModels`) that `AppState` holds.
// `apply_theme_pack` writes the appearance fields into `Theme`.
//
// So far the binding covers the fields that the start-up, the frame dispatch
// and the view state read (page, dialog kind, language, copy feedback,
// appearance, notice); the full record and its list models are bound here
// through the same table, without changing the callers.

#include <cstddef>
#include <filesystem>
#include <optional>

#include <QObject>

#include "client-ui/window/main_window.hpp"
#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::ui {

// The shared list models that the snapshot's list fields fill; created empty
// at start and attached to `AppState` once.
struct UiModels {};

UiModels new_ui_models();
void attach_models(const UiModels& models, QObject& app_state);
// Rows held by all models together (the memory trim compares it).
std::size_t total_model_rows(const UiModels& models);

void bind_snapshot(const protocol::ContractSnapshot& snapshot, QObject& app_state,
                   UiModels& models);

void apply_theme_pack(const protocol::ContractSnapshot& snapshot, MainWindow& window,
                      const std::optional<std::filesystem::path>& data_dir);

// Sets one property of a global when the value differs (texts byte-wise; a
// NaN number is always written). False when the global has no such property.
bool write_property(QObject& target, const char* name, const QVariant& value);

}  // namespace vantrell::ui
