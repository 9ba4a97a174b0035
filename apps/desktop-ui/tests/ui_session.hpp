#pragma once

// The UI process in this process, offscreen, fed by the test as its host:
// `start_ui` runs on pipes whose other ends the test holds, element reports
// are switched on, and helpers wait for messages, click elements by their
// ids and look up the markup's items.

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "desktop-ui/startup/ui_context.hpp"
#include "desktop-ui/startup/ui_main.hpp"
#include "host_script.hpp"

namespace vantrell::ui::testing {

// Runs the event loop's pending work until `done` holds (or kPatience).
template <class Predicate>
bool pump_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

class UiSession : public ::testing::Test {
 protected:
  // The Init the session starts with; fixtures override it.
  virtual protocol::host_message::Init initial_message() { return valid_init(); }

  void SetUp() override {
    // The reader thread is detached and may still read after the test: it
    // gets a descriptor of its own that is never closed, so that the next
    // test's pipe cannot take its number while it reads.
    const int reader_fd = ::fcntl(to_ui.read_end(), F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(reader_fd, 0);
    auto started = start_ui(initial_message(), HostPipe{reader_fd, from_ui.write_end()});
    ASSERT_TRUE(started.has_value()) << started.error();
    ui = std::move(*started);
    window = ui->window.get();
    ASSERT_TRUE(next_message<protocol::ui_message::Hello>().has_value());

    ActionHub* hub = action_hub_global(*window);
    hub->set_report_handler([this](const QString& id, const std::array<double, 4>& bounds) {
      elements[id.toStdString()] = bounds;
    });
    hub->set_reporting_enabled(true);
  }

  void TearDown() override {
    to_ui.close_write();
    if (ui) finish_ui(std::move(ui));
  }

  // Reads every UI message that has arrived into `received`.
  void drain() {
    while (wait_readable(from_ui.read_end(), std::chrono::milliseconds(0))) {
      auto message = next_ui_message(from_ui.read_end());
      if (!message) return;
      received.push_back(std::move(*message));
    }
  }

  // The next UI message of type T not taken yet, pumping the event loop
  // while waiting; the messages before it are kept in `received`.
  template <class T>
  std::optional<T> next_message() {
    std::optional<T> found;
    pump_until([&] {
      drain();
      for (; taken < received.size(); ++taken) {
        if (auto* m = std::get_if<T>(&received[taken])) {
          found = *m;
          ++taken;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The user actions that arrived so far and were not taken yet.
  std::vector<protocol::ui_message::UserAction> pending_actions() {
    QCoreApplication::processEvents();
    drain();
    std::vector<protocol::ui_message::UserAction> actions;
    for (; taken < received.size(); ++taken) {
      if (auto* m = std::get_if<protocol::ui_message::UserAction>(&received[taken]))
        actions.push_back(*m);
    }
    return actions;
  }

  // Asks every element tag to report again (after the layout moved) and
  // waits until `id` has reported.
  bool element_reported(const std::string& id) {
    elements.clear();
    ActionHub* hub = action_hub_global(*window);
    hub->set_report_serial(hub->report_serial() + 1);
    return pump_until([&] { return elements.contains(id); });
  }

  QPoint element_centre(const std::string& id) {
    EXPECT_TRUE(element_reported(id)) << "no element " << id;
    const auto& b = elements[id];
    return QPoint(static_cast<int>(b[0] + b[2] / 2), static_cast<int>(b[1] + b[3] / 2));
  }

  void click(const std::string& id) {
    QTest::mouseClick(window->handle(), Qt::LeftButton, {}, element_centre(id));
  }

  // The items of the window built from the markup component `type`, in the
  // item tree (loaded items are children of their loader there, not in the
  // object tree).
  std::vector<QQuickItem*> items_of(const char* type) {
    std::vector<QQuickItem*> found;
    const QString prefix = QString::fromLatin1(type) + QStringLiteral("_QMLTYPE_");
    std::vector<QQuickItem*> pending{window->handle()->contentItem()};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      const QString name = QString::fromLatin1(item->metaObject()->className());
      if (name == QLatin1String(type) || name.startsWith(prefix)) found.push_back(item);
      for (QQuickItem* child : item->childItems())
        pending.push_back(child);
    }
    return found;
  }

  // The item of the window with `object_name`, in the item tree.
  QQuickItem* named(const char* object_name) {
    std::vector<QQuickItem*> pending{window->handle()->contentItem()};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->objectName() == QLatin1String(object_name)) return item;
      for (QQuickItem* child : item->childItems())
        pending.push_back(child);
    }
    return nullptr;
  }

  QObject& app_state() { return *app_state_global(*window); }

  void send(const protocol::HostMessage& message) { send_message(to_ui.write_end(), message); }

  // Sends a frame and then a Focus command with a target of its own, and
  // waits until that target arrived: frames are applied in order, so the
  // first one is done. (The focus serial is no clock: every applied snapshot
  // binds its reserved fields 188 and 189 over the focus request.)
  void send_and_settle(const protocol::HostMessage& message) {
    const std::string token = "settle-" + std::to_string(++settle_count);
    send(message);
    send(window_command(protocol::window_command::FocusElement{token}));
    ASSERT_TRUE(pump_until(
        [&] { return app_state().property("focus_target").toString().toStdString() == token; }));
  }

  // Applies `snapshot` as the host's answer to every action sent so far.
  void show_snapshot(const protocol::ContractSnapshot& snapshot) {
    protocol::host_message::SnapshotUpdate update;
    update.snapshot = snapshot;
    update.acknowledged_serial = std::numeric_limits<std::uint64_t>::max();
    send_and_settle(update);
  }

  // The messages of type T received so far (taken or not).
  template <class T>
  std::vector<T> received_of() {
    drain();
    std::vector<T> out;
    for (const auto& m : received)
      if (const auto* found = std::get_if<T>(&m)) out.push_back(*found);
    return out;
  }

  Pipe to_ui;
  Pipe from_ui;
  std::unique_ptr<StartedUi> ui;
  MainWindow* window = nullptr;
  std::map<std::string, std::array<double, 4>> elements;
  std::vector<protocol::UiMessage> received;
  std::size_t taken = 0;
  int settle_count = 0;
};

}  // namespace vantrell::ui::testing
