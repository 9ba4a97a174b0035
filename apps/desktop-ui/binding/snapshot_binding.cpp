#include "desktop-ui/binding/snapshot_binding.hpp"

#include <QMetaProperty>
#include <QString>
#include <QVariant>

#include <cmath>

namespace vantrell::ui {

namespace {

QVariant to_variant(bool value) {
  return QVariant(value);
}
QVariant to_variant(std::int32_t value) {
  return QVariant(static_cast<int>(value));
}
QVariant to_variant(const protocol::SharedString& value) {
  return QVariant(QString::fromUtf8(value.view().data(), static_cast<qsizetype>(value.size())));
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

UiModels new_ui_models() {
  return {};
}

void attach_models(const UiModels& /*models*/, QObject& /*app_state*/) {}

std::size_t total_model_rows(const UiModels& /*models*/) {
  return 0;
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

void bind_snapshot(const protocol::ContractSnapshot& snapshot, QObject& app_state,
                   UiModels& /*models*/) {
  // Wire field -> AppState property, in wire order.
  write_property(app_state, "copied_key", to_variant(snapshot.reserved_text));
  write_property(app_state, "copied", to_variant(snapshot.copy_failed));
  write_property(app_state, "copied_serial", to_variant(snapshot.copy_serial));
  write_property(app_state, "current_page", to_variant(snapshot.current_page));
  write_property(app_state, "notice_text", to_variant(snapshot.notice_text));
  write_property(app_state, "notice_blocks", to_variant(snapshot.notice_is_persistent));
  write_property(app_state, "appearance_mode", to_variant(snapshot.theme_mode_index));
  write_property(app_state, "language_setting", to_variant(snapshot.language_setting));
  write_property(app_state, "dialog_kind", to_variant(snapshot.dialog_kind));
}

void apply_theme_pack(const protocol::ContractSnapshot& snapshot, MainWindow& window,
                      const std::optional<std::filesystem::path>& /*data_dir*/) {
  QObject* theme = theme_global(window);
  if (theme == nullptr) return;
  write_property(*theme, "accent_index", to_variant(snapshot.accent_color_index));
  write_property(*theme, "appearance_mode", to_variant(snapshot.theme_mode_index));
  write_property(*theme, "text_scale",
                 QVariant(static_cast<double>(snapshot.text_scale_percent) / 100.0));
}

}  // namespace vantrell::ui
