#pragma once

// `ActionHub`: the element-report hub. While `reporting_enabled` is true,
// every `ElementTag` reports its element id and its bounds (x, y, width,
// height in window coordinates) through `report`. Nothing in the program
// switches it on; tools that drive the UI (tests) do, and install a handler.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <array>
#include <functional>

namespace vantrell::ui {

class ActionHub : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool reporting_enabled READ reporting_enabled WRITE set_reporting_enabled NOTIFY
                 reporting_enabled_changed)
  Q_PROPERTY(
      int report_serial READ report_serial WRITE set_report_serial NOTIFY report_serial_changed)

 public:
  using ReportHandler = std::function<void(const QString& id, const std::array<double, 4>&)>;

  explicit ActionHub(QObject* parent = nullptr) : QObject(parent) {}

  bool reporting_enabled() const { return reporting_enabled_; }
  void set_reporting_enabled(bool value);
  int report_serial() const { return report_serial_; }
  void set_report_serial(int value);

  // Passes a report with exactly four numbers to the installed handler.
  Q_INVOKABLE void report(const QString& id, const QVariantList& bounds);

  void set_report_handler(ReportHandler handler) { report_handler_ = std::move(handler); }

 signals:
  void reporting_enabled_changed();
  void report_serial_changed();

 private:
  bool reporting_enabled_ = false;
  int report_serial_ = 0;
  ReportHandler report_handler_;
};

}  // namespace vantrell::ui
