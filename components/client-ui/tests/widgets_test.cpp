// The shared widgets loaded from markup in the window's engine (offscreen):
// the counts of the decorations, the progress track's clamping, the fade and
// scroll helpers without motion, the header button sizes and the protection
// chip's labels and accessible action.

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "client-ui/window/main_window.hpp"
#include "client-ui/window/translation.hpp"

namespace vantrell::ui {
namespace {

class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = MainWindow::create();
    ASSERT_TRUE(created.has_value()) << created.error().toStdString();
    window = *created;
  }
  void TearDown() override {
    objects.clear();
    select_translation(window->engine(), core::Language::chinese);
  }

  // One widget made from `body`, with the widgets and globals imported.
  QObject* make(const char* body) {
    QQmlComponent component(&window->engine());
    component.setData(
        QByteArray("import QtQuick\nimport Vantrell.Globals\nimport Vantrell.Widgets\n") + body,
        QUrl());
    objects.emplace_back(component.create());
    EXPECT_NE(objects.back(), nullptr) << component.errorString().toStdString();
    return objects.back().get();
  }

  std::shared_ptr<MainWindow> window;
  std::vector<std::unique_ptr<QObject>> objects;
};

struct CountCase {
  const char* widget;
  const char* count;
  double length;
  int expected;
};

class DecorationCounts : public Widgets, public ::testing::WithParamInterface<CountCase> {};

TEST_P(DecorationCounts, FollowTheLength) {
  const auto& c = GetParam();
  QObject* widget = make((std::string(c.widget) + " {}").c_str());
  ASSERT_NE(widget, nullptr);
  widget->setProperty("length", c.length);
  EXPECT_EQ(widget->property(c.count).toInt(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DecorationCounts,
                         ::testing::Values(CountCase{"VirtualList", "dot_count", 0, 0},
                                           CountCase{"VirtualList", "dot_count", -5, 0},
                                           CountCase{"VirtualList", "dot_count", 9.9, 0},
                                           CountCase{"VirtualList", "dot_count", 10, 1},
                                           CountCase{"VirtualList", "dot_count", 100, 10},
                                           CountCase{"VirtualList", "dot_count", std::nan(""), 0},
                                           CountCase{"ListColumn", "stripe_count", 108, 6},
                                           CountCase{"ListColumn", "stripe_count", 15.9, 0},
                                           CountCase{"ListColumn", "stripe_count", 16, 1},
                                           CountCase{"ListColumn", "stripe_count", -1, 0}),
                         [](const auto& info) {
                           return std::string(info.param.widget) + "_" + std::to_string(info.index);
                         });

TEST_F(Widgets, ProgressTrackClampsTheFraction) {
  QObject* track = make("ProgressTrack { width: 800 }");
  ASSERT_NE(track, nullptr);
  for (const auto& [raw, shown] : {std::pair{1.7, 1.0}, {-0.2, 0.0}, {0.5, 0.5}}) {
    track->setProperty("raw_fraction", raw);
    EXPECT_DOUBLE_EQ(track->property("fraction").toDouble(), shown) << raw;
  }
}

TEST_F(Widgets, FadePresenceWithoutMotionFollowsAtOnce) {
  QObject* fade = make("FadePresence { animate: false }");
  ASSERT_NE(fade, nullptr);
  EXPECT_FALSE(fade->property("present").toBool());
  fade->setProperty("shown", true);
  EXPECT_TRUE(fade->property("present").toBool());
  EXPECT_DOUBLE_EQ(fade->property("fade").toDouble(), 1.0);
  fade->setProperty("shown", false);
  EXPECT_FALSE(fade->property("present").toBool());
}

TEST_F(Widgets, ScrollAnimatorClampsAndReportsAtOnceWithoutMotion) {
  QObject* animator = make("ScrollAnimator { min_offset: -200 }");
  ASSERT_NE(animator, nullptr);
  QSignalSpy arrived(animator, SIGNAL(arrived(int, QString)));
  QMetaObject::invokeMethod(animator, "scroll_to", Q_ARG(QVariant, 3), Q_ARG(QVariant, "row-3"),
                            Q_ARG(QVariant, -500));
  EXPECT_DOUBLE_EQ(animator->property("offset").toDouble(), -200.0);
  ASSERT_EQ(arrived.count(), 1);
  EXPECT_EQ(arrived.at(0).at(0).toInt(), 3);
  EXPECT_EQ(arrived.at(0).at(1).toString(), QStringLiteral("row-3"));
  QMetaObject::invokeMethod(animator, "scroll_to", Q_ARG(QVariant, 0), Q_ARG(QVariant, ""),
                            Q_ARG(QVariant, 50));
  EXPECT_DOUBLE_EQ(animator->property("offset").toDouble(), 0.0) << "never above the top";
}

TEST_F(Widgets, HeaderButtonsKeepTheirMinimumSizes) {
  auto* header = qobject_cast<QQuickItem*>(make("HeaderActionButton { text: \"x\" }"));
  auto* large =
      qobject_cast<QQuickItem*>(make("HeaderActionButton { text: \"x\"; size: \"large\" }"));
  ASSERT_NE(header, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_DOUBLE_EQ(header->width(), 42.0);
  EXPECT_DOUBLE_EQ(header->height(), 28.0);
  EXPECT_DOUBLE_EQ(large->width(), 68.0);
  EXPECT_DOUBLE_EQ(large->height(), 36.0);
  EXPECT_EQ(header->property("element_id").toString(), QStringLiteral("button:x"));
  header->setProperty("available", false);
  EXPECT_DOUBLE_EQ(header->opacity(), 0.5);
  EXPECT_FALSE(header->isEnabled());
}

struct ActionButtonCase {
  const char* size;
  double text_scale;
  double height;
  double minimum_width;
  double label_margin;  // what the width adds to the label's own
  bool dims_when_disabled;
};

void PrintTo(const ActionButtonCase& c, std::ostream* out) {
  *out << c.size << "@" << c.text_scale;
}

class ActionButtonSizes : public Widgets, public ::testing::WithParamInterface<ActionButtonCase> {};

TEST_P(ActionButtonSizes, FollowTheSizeAndTheTextScale) {
  const auto& c = GetParam();
  theme_global(*window)->setProperty("text_scale", c.text_scale);
  const std::string size = std::string("size: \"") + c.size + "\"";
  auto* tiny =
      qobject_cast<QQuickItem*>(make(("ActionButton { text: \"x\"; " + size + " }").c_str()));
  auto* wide = qobject_cast<QQuickItem*>(
      make(("ActionButton { text: \"Restore subscription order\"; " + size + " }").c_str()));
  ASSERT_NE(tiny, nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_DOUBLE_EQ(tiny->height(), c.height);
  EXPECT_DOUBLE_EQ(tiny->width(), c.minimum_width) << "a short label keeps the minimum width";
  EXPECT_DOUBLE_EQ(wide->width(), wide->property("text_width").toDouble() + c.label_margin);
  EXPECT_EQ(wide->property("element_id").toString(),
            QStringLiteral("button:Restore subscription order"));

  wide->setProperty("enabled", false);
  EXPECT_DOUBLE_EQ(wide->opacity(), c.dims_when_disabled ? 0.5 : 1.0);
  theme_global(*window)->setProperty("text_scale", 1.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ActionButtonSizes,
                         ::testing::Values(ActionButtonCase{"compact", 1.0, 28, 42, 16, true},
                                           ActionButtonCase{"compact", 1.2, 31.4, 42, 16, true},
                                           ActionButtonCase{"large", 1.0, 36, 68, 28, false},
                                           ActionButtonCase{"large", 1.2, 37, 68, 28, false},
                                           ActionButtonCase{"large", 1.5, 43.75, 68, 28, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(Widgets, ProtectionChipNamesItsStateAndAnswersAssistiveTechnology) {
  auto* chip = qobject_cast<QQuickItem*>(make("ProtectionChip { level: 3; enabled: false }"));
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->property("description").toString(),
            QStringLiteral("Claude 保护异常，查看保护详情"));
  select_translation(window->engine(), core::Language::english);
  chip->setProperty("level", 7);
  EXPECT_EQ(chip->property("description").toString(),
            QStringLiteral("Claude protection active; view protection details"));

  // The accessible default action calls `clicked` even while disabled.
  QSignalSpy clicked(chip, SIGNAL(clicked()));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chip);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->actionInterface(), nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
}  // namespace vantrell::ui
