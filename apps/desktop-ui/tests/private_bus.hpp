#pragma once

// A private D-Bus session bus for the tests, and a fake desktop portal on it.
//
// `PrivateBus` runs its own dbus-daemon (a minimal configuration in a
// temporary directory, no service activation) and ends it when destroyed.
// `FakePortal` owns org.freedesktop.portal.Desktop on that bus and answers
// org.freedesktop.portal.Settings' ReadOne and Read for the appearance
// colour scheme; it can leave ReadOne out, like portals before it, and send
// SettingChanged.

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "test_daemon.hpp"

namespace vantrell::ui::testing {

class PrivateBus {
 public:
  PrivateBus() {
    const std::string config = directory_.filePath(QStringLiteral("bus.conf")).toStdString();
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << directory_.path().toStdString()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";

    daemon_ = std::make_unique<TestDaemon>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork",
                                 "--print-address=1"},
        STDOUT_FILENO);
    // The daemon prints its address once it listens.
    address_ = QString::fromStdString(daemon_->first_line()).trimmed();
  }

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start.
  const QString& address() const { return address_; }

  // A new connection to the bus under `name`; disconnect it with
  // QDBusConnection::disconnectFromBus(name).
  QDBusConnection connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir directory_;
  std::unique_ptr<TestDaemon> daemon_;
  QString address_;
};

class FakePortal : public QDBusVirtualObject {
 public:
  static constexpr auto kPath = "/org/freedesktop/portal/desktop";
  static constexpr auto kInterface = "org.freedesktop.portal.Settings";

  FakePortal(QDBusConnection bus, bool read_one) : bus_(std::move(bus)), read_one_(read_one) {}

  // Takes the portal's name and object path; false when the bus refused.
  bool publish() {
    return bus_.registerVirtualObject(QString::fromLatin1(kPath), this) &&
           bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  void set_scheme(unsigned scheme) { scheme_ = scheme; }

  // Sends SettingChanged for `name_space` and `key` with `value`.
  void announce(const QString& name_space, const QString& key, unsigned value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                   QStringLiteral("SettingChanged"));
    signal << name_space << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

  QString introspect(const QString& /*path*/) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kInterface)) return false;
    const auto arguments = message.arguments();
    const bool ours = arguments.size() == 2 &&
                      arguments[0].toString() == QStringLiteral("org.freedesktop.appearance") &&
                      arguments[1].toString() == QStringLiteral("color-scheme");
    const QVariant value = QVariant::fromValue(QDBusVariant(scheme_));
    if (message.member() == QStringLiteral("ReadOne") && read_one_ && ours) {
      connection.send(message.createReply(value));
    } else if (message.member() == QStringLiteral("Read") && ours) {
      // Read wraps the value in one more variant.
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    } else if (message.member() == QStringLiteral("ReadOne") || message.member() == "Read") {
      connection.send(
          message.createErrorReply(ours ? QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")
                                        : QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                   QStringLiteral("not here")));
    } else {
      return false;
    }
    return true;
  }

 private:
  QDBusConnection bus_;
  bool read_one_;
  unsigned scheme_ = 0;
};

}  // namespace vantrell::ui::testing
