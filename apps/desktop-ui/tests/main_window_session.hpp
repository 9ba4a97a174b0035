#pragma once

// The main window of the in-process UI after snapshots made of fixtures,
// with helpers to find its items, click them and read what they sent.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client-ui/state/theme_palette.hpp"
#include "host_script.hpp"
#include "ui_session.hpp"

namespace vantrell::ui::testing {

namespace um = protocol::ui_message;

// A winter pack's palette and pictures, as the theme pack loader would set
// them.
inline void apply_test_pack(QObject& theme) {
  ThemePalette palette;
  const auto set = [](QColor& field, const char* hex) { field = QColor(QString::fromLatin1(hex)); };
  set(palette.accent, "#f2ca8d");
  set(palette.accent_wash, "#3a3a35");
  set(palette.canvas, "#0b2532");
  set(palette.canvas_bottom, "#0d2b38");
  set(palette.chrome_hover, "#294955");
  set(palette.ink, "#fff1d4");
  set(palette.inset, "#183846");
  set(palette.line, "#70d6ad72");
  set(palette.muted, "#a9b7b8");
  set(palette.panel_bottom, "#132f3b");
  set(palette.panel_top, "#1c3d49");
  set(palette.primary, "#a0473a");
  set(palette.primary_bottom, "#792720");
  set(palette.raised, "#21414d");
  set(palette.secondary, "#d7cdb6");
  set(palette.sidebar, "#0f2c39");
  set(palette.sidebar_bottom, "#0a2230");
  set(palette.subtle_line, "#40d6ad72");
  set(palette.success, "#8fd19e");
  set(palette.success_wash, "#1f3d33");
  set(palette.surface, "#1c3d49");
  set(palette.trim, "#c79b5c");
  QImage landscape(320, 160, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < landscape.height(); ++y)
    for (int x = 0; x < landscape.width(); ++x)
      landscape.setPixelColor(x, y, QColor::fromHsv((x / 2 + 180) % 360, 120, 120 + y / 2));
  QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
  icon.fill(QColor(QStringLiteral("#f2ca8d")));
  theme.setProperty("palette", QVariant::fromValue(palette));
  theme.setProperty("art_landscape", QVariant::fromValue(landscape));
  theme.setProperty("art_sprig", QVariant::fromValue(landscape.scaled(110, 40)));
  theme.setProperty("art_cat", QVariant::fromValue(icon));
  theme.setProperty("pack_loaded", true);  // the user's own pack: no greeting
  theme.setProperty("art_active", true);
}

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
