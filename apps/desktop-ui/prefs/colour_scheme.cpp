#include "desktop-ui/prefs/colour_scheme.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vantrell::ui {

namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";
constexpr auto kNamespace = "org.freedesktop.appearance";
constexpr auto kKey = "color-scheme";

// The instance desktop_dark_scheme() reports (UI thread only).
PortalColourScheme* live_instance = nullptr;

// The setting's value inside however many variants the portal wrapped it in.
QVariant unwrap(QVariant value) {
  for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

// 1 is dark, 0 (no preference) and 2 light; anything else is no answer.
std::optional<bool> scheme_of(const QVariant& wrapped) {
  const QVariant value = unwrap(wrapped);
  switch (value.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
      break;
    default:
      return std::nullopt;
  }
  switch (value.toLongLong()) {
    case 1:
      return true;
    case 0:
    case 2:
      return false;
    default:
      return std::nullopt;
  }
}

}  // namespace

PortalColourScheme::PortalColourScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  live_instance = this;
  if (!bus_.isConnected()) return;
  // QtDBus finds the slot's parameter types by name, which Qt 6 knows only
  // once the type has been registered; without this the first connection
  // of the process fails.
  qRegisterMetaType<QDBusVariant>();
  bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
               QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"), this,
               SLOT(on_setting_changed(QString, QString, QDBusVariant)));
  pending_ = true;
  read(QStringLiteral("ReadOne"));
}

PortalColourScheme::~PortalColourScheme() {
  if (live_instance == this) live_instance = nullptr;
  if (bus_.isConnected()) {
    bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                    QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"), this,
                    SLOT(on_setting_changed(QString, QString, QDBusVariant)));
  }
}

void PortalColourScheme::read(const QString& method) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), method);
  call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, method](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            if (reply.isError()) {
              // Portals before ReadOne answer only Read.
              if (method == QStringLiteral("ReadOne")) {
                read(QStringLiteral("Read"));
                return;
              }
              pending_ = false;
              return;
            }
            pending_ = false;
            // A change that arrived first is newer than this answer.
            if (!changed_seen_) take(reply.argumentAt(0));
          });
}

void PortalColourScheme::on_setting_changed(const QString& name_space, const QString& key,
                                            const QDBusVariant& value) {
  if (name_space != QLatin1String(kNamespace) || key != QLatin1String(kKey)) return;
  changed_seen_ = true;
  take(value.variant());
}

void PortalColourScheme::take(const QVariant& value) {
  const auto scheme = scheme_of(value);
  if (!scheme || scheme == dark_) return;
  dark_ = scheme;
  emit scheme_changed(*scheme);
}

std::optional<bool> desktop_dark_scheme() {
  return live_instance != nullptr ? live_instance->dark() : std::nullopt;
}

}  // namespace vantrell::ui
