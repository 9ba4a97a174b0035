#pragma once

// The desktop's colour-scheme preference, as the desktop portal publishes it.
//
// Qt 6.4 offers no colour-scheme report of its own, so the UI asks the portal
// (org.freedesktop.portal.Settings on the session bus) for the setting
// "color-scheme" of "org.freedesktop.appearance" and listens to its
// SettingChanged signal. The setting is 1 for a dark preference, 0 (no
// preference) or 2 for light; while the portal has not answered, or when
// there is none, the scheme is unknown and the UI keeps its own dark flag.
//
// `PortalColourScheme` lives on the UI thread. The query is asynchronous and
// never blocks the event loop: ReadOne first, then the older Read (which
// wraps the value in one more variant) when ReadOne fails.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

namespace vantrell::ui {

class PortalColourScheme : public QObject {
  Q_OBJECT

 public:
  // Subscribes to the portal's changes on `bus` and reads the setting once.
  explicit PortalColourScheme(QDBusConnection bus, QObject* parent = nullptr);
  ~PortalColourScheme() override;

  // True for dark, false for light; none while unknown.
  std::optional<bool> dark() const { return dark_; }
  // The first read has not finished yet.
  bool query_pending() const { return pending_; }

 signals:
  // The known scheme is now `dark` (also when it first became known).
  void scheme_changed(bool dark);

 private slots:
  void on_setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

 private:
  void read(const QString& method);
  void take(const QVariant& value);

  QDBusConnection bus_;
  std::optional<bool> dark_;
  bool pending_ = false;
  bool changed_seen_ = false;
};

// The scheme of the live PortalColourScheme (the UI process has one, made at
// start); none while unknown or when there is none. UI thread only.
std::optional<bool> desktop_dark_scheme();

}  // namespace vantrell::ui
