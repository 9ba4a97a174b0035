#include "client-ui/globals/action_hub.hpp"

namespace vantrell::ui {

void ActionHub::set_reporting_enabled(bool value) {
  if (value == reporting_enabled_) return;
  reporting_enabled_ = value;
  emit reporting_enabled_changed();
}

void ActionHub::set_report_serial(int value) {
  if (value == report_serial_) return;
  report_serial_ = value;
  emit report_serial_changed();
}

void ActionHub::report(const QString& id, const QVariantList& bounds) {
  if (!report_handler_ || bounds.size() != 4) return;
  std::array<double, 4> numbers{};
  for (qsizetype i = 0; i < 4; ++i)
    numbers[static_cast<std::size_t>(i)] = bounds[i].toDouble();
  const auto handler = report_handler_;
  handler(id, numbers);
}

}  // namespace vantrell::ui
