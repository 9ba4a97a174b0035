#pragma once

// A private D-Bus session bus for the tests, and a fake desktop portal on it.
//
// `PrivateBus` runs its own dbus-daemon (a minimal configuration in a
// temporary directory, no service activation) and ends it when destroyed.
// `FakePortal` owns org.freedesktop.portal.Desktop on that bus and answers
// org.freedesktop.portal.Settings' ReadOne and Read for the appearance
// colour scheme; it can leave ReadOne out, like portals before it, and send
// SettingChanged.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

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

    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = "dbus-daemon";
    std::string config_argument = "--config-file=" + config;
    std::string nofork = "--nofork";
    std::string print = "--print-address=1";
    char* argv[] = {program.data(), config_argument.data(), nofork.data(), print.data(), nullptr};
    const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      pid_ = -1;
      return;
    }
    // The daemon prints its address once it listens.
    FILE* stream = ::fdopen(out[0], "r");
    char line[1024];
    if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
      address_ = QString::fromUtf8(line).trimmed();
    }
    if (stream != nullptr) std::fclose(stream);
  }

  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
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
  pid_t pid_ = -1;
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
