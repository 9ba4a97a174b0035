#pragma once

// The main window of the in-process UI after snapshots made of fixtures,
// with helpers to find its items, click them and read what they sent.

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_script.hpp"
#include "ui_session.hpp"

namespace vantrell::ui::testing {

namespace um = protocol::ui_message;

// The main window after a snapshot made of fixtures.
class MainWindowSession : public UiSession {
 protected:
  void show(const std::vector<std::string>& fixtures,
            const std::function<void(protocol::ContractSnapshot&)>& adjust = {}) {
    auto snapshot = fixture_snapshot(fixtures);
    if (adjust) adjust(snapshot);
    show_snapshot(snapshot);
  }

  QObject* root() { return window->handle(); }
  QVariant root_property(const char* name) { return root()->property(name); }

  QQuickItem* only(const char* type) {
    const auto found = items_of(type);
    EXPECT_EQ(found.size(), 1u) << type;
    return found.empty() ? nullptr : found.front();
  }

  void click_item(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window->handle(), Qt::LeftButton, {}, centre.toPoint());
  }

  // The one action the last step sent.
  std::optional<um::UserAction> sent_action() {
    auto action = next_message<um::UserAction>();
    EXPECT_TRUE(action.has_value()) << "no action was sent";
    return action;
  }
};

}  // namespace vantrell::ui::testing
