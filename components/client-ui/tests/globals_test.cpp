// The globals of the markup: Theme's colours and sizes follow its inputs,
// the palette of an active pack and the text scale; the label functions of
// Labels and LanguageOptions; the status-tone functions.

#include <QColor>
#include <QGradient>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client-ui/state/theme_palette.hpp"
#include "client-ui/window/main_window.hpp"
#include "client-ui/window/translation.hpp"

namespace vantrell::ui {
namespace {

class Globals : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = MainWindow::create();
    ASSERT_TRUE(created.has_value()) << created.error().toStdString();
    window = *created;
    theme = theme_global(*window);
    ASSERT_NE(theme, nullptr);
  }
  void TearDown() override { select_translation(window->engine(), core::Language::chinese); }

  QColor colour(const char* name) const { return theme->property(name).value<QColor>(); }
  double number(const char* name) const { return theme->property(name).toDouble(); }

  // The colours of a gradient property's two stops, top first.
  std::pair<QColor, QColor> stops(const char* name) const {
    auto* gradient = theme->property(name).value<QObject*>();
    EXPECT_NE(gradient, nullptr) << name;
    if (gradient == nullptr) return {};
    const QQmlListReference list(gradient, "stops");
    EXPECT_EQ(list.count(), 2) << name;
    return {list.at(0)->property("color").value<QColor>(),
            list.at(1)->property("color").value<QColor>()};
  }

  // Calls a markup function of a global.
  QVariant call(QObject* global, const char* function, QVariant argument) const {
    QVariant result;
    EXPECT_TRUE(QMetaObject::invokeMethod(global, function, Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, argument)));
    return result;
  }

  QVariant call(QObject* global, const char* function) const {
    QVariant result;
    EXPECT_TRUE(QMetaObject::invokeMethod(global, function, Q_RETURN_ARG(QVariant, result)));
    return result;
  }

  // A hidden global of the markup, reached through a small component of the
  // window's own engine.
  QObject* hidden_global(const char* name) {
    QQmlComponent component(&window->engine());
    component.setData(QStringLiteral("import QtQml\nimport Vantrell.Globals\n"
                                     "QtObject { property QtObject global: %1 }")
                          .arg(QString::fromLatin1(name))
                          .toUtf8(),
                      QUrl());
    holders.emplace_back(component.create());
    EXPECT_NE(holders.back(), nullptr) << component.errorString().toStdString();
    return holders.back() ? holders.back()->property("global").value<QObject*>() : nullptr;
  }

  std::shared_ptr<MainWindow> window;
  QObject* theme = nullptr;
  std::vector<std::unique_ptr<QObject>> holders;
};

QColor hex(const char* text) {
  return QColor(QString::fromLatin1(text));
}

// ---- sizes --------------------------------------------------------------------------

struct ScaleCase {
  const char* name;
  double scale;
  double font, small, large, control;
};

class ThemeSizes : public Globals, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ThemeSizes, FollowTheTextScale) {
  const auto& c = GetParam();
  theme->setProperty("text_scale", c.scale);
  EXPECT_DOUBLE_EQ(number("font_size"), c.font);
  EXPECT_DOUBLE_EQ(number("font_size_small"), c.small);
  EXPECT_DOUBLE_EQ(number("font_size_large"), c.large);
  EXPECT_DOUBLE_EQ(number("control_height"), c.control);
  EXPECT_DOUBLE_EQ(number("length_24"), 24.0) << "constants do not scale";
}

// font s*15, small s*13, large s*16, control max(36, s*15*1.5 + 10).
INSTANTIATE_TEST_SUITE_P(Scales, ThemeSizes,
                         ::testing::Values(ScaleCase{"s080", 0.8, 12.0, 10.4, 12.8, 36.0},
                                           ScaleCase{"s100", 1.0, 15.0, 13.0, 16.0, 36.0},
                                           ScaleCase{"s120", 1.2, 18.0, 15.6, 19.2, 37.0},
                                           ScaleCase{"s150", 1.5, 22.5, 19.5, 24.0, 43.75}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- built-in colours -------------------------------------------------------------------

struct ModeCase {
  const char* name;
  int mode;
  bool system_dark;
  int accent;
  bool dark;
  const char* canvas;
  const char* ink;
  const char* accent_colour;
  const char* accent_wash;
  const char* primary;
  const char* line;
  const char* danger;
};

class ThemeModes : public Globals, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ThemeModes, PickTheBuiltInPair) {
  const auto& c = GetParam();
  theme->setProperty("appearance_mode", c.mode);
  theme->setProperty("system_dark", c.system_dark);
  theme->setProperty("accent_index", c.accent);
  EXPECT_EQ(theme->property("dark").toBool(), c.dark);
  EXPECT_EQ(colour("canvas"), hex(c.canvas));
  EXPECT_EQ(colour("ink"), hex(c.ink));
  EXPECT_EQ(colour("text"), hex(c.ink));
  EXPECT_EQ(colour("accent"), hex(c.accent_colour));
  EXPECT_EQ(colour("trim"), hex(c.accent_colour)) << "trim follows the accent without a pack";
  EXPECT_EQ(colour("accent_wash"), hex(c.accent_wash));
  EXPECT_EQ(colour("primary"), hex(c.primary));
  EXPECT_EQ(colour("strong"), hex(c.primary));
  EXPECT_EQ(colour("line"), hex(c.line));
  EXPECT_EQ(colour("danger"), hex(c.danger));
  EXPECT_EQ(colour("on_primary"), hex("#ffffff"));
  EXPECT_EQ(colour("chrome_hover"), colour("surface"));
  const auto canvas = stops("canvas_fill");
  EXPECT_EQ(canvas.first, hex(c.canvas));
  EXPECT_EQ(canvas.second, hex(c.canvas)) << "solid without a pack";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ThemeModes,
    ::testing::Values(ModeCase{"follow_light_desktop", 2, false, 0, false, "#faf9f7", "#1a1a18",
                               "#c6613f", "#faeee8", "#c6613f", "#1a1a1a18", "#b4372b"},
                      ModeCase{"follow_dark_desktop", 2, true, 0, true, "#232321", "#f0efec",
                               "#e49a7f", "#49352d", "#c6613f", "#2bf0efec", "#ef8b7f"},
                      ModeCase{"light_on_dark_desktop", 1, true, 0, false, "#faf9f7", "#1a1a18",
                               "#c6613f", "#faeee8", "#c6613f", "#1a1a1a18", "#b4372b"},
                      ModeCase{"dark_on_light_desktop", 0, false, 0, true, "#232321", "#f0efec",
                               "#e49a7f", "#49352d", "#c6613f", "#2bf0efec", "#ef8b7f"},
                      // The primary colour stays the light accent in dark mode.
                      ModeCase{"blue_dark", 0, false, 1, true, "#232321", "#f0efec", "#93c5fd",
                               "#233a56", "#2563eb", "#2bf0efec", "#ef8b7f"},
                      ModeCase{"graphite_light", 1, false, 5, false, "#faf9f7", "#1a1a18",
                               "#475569", "#f1f5f9", "#475569", "#1a1a1a18", "#b4372b"},
                      ModeCase{"accent_out_of_range", 1, false, 6, false, "#faf9f7", "#1a1a18",
                               "#00000000", "#00000000", "#00000000", "#1a1a1a18", "#b4372b"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a pack's palette ---------------------------------------------------------------------

TEST_F(Globals, AnActivePackPaletteWinsForEveryRoleItDefines) {
  ThemePalette palette;
  palette.canvas = hex("#0b2532");
  palette.canvas_bottom = hex("#0d2b38");
  palette.ink = hex("#fff1d4");
  palette.accent = hex("#f2ca8d");
  palette.primary = hex("#a0473a");
  palette.primary_bottom = hex("#792720");
  palette.trim = hex("#c79b5c");
  palette.line = hex("#70d6ad72");
  palette.panel_top = hex("#1c3d49");
  palette.panel_bottom = hex("#132f3b");
  palette.chrome_hover = hex("#294955");
  theme->setProperty("palette", QVariant::fromValue(palette));
  theme->setProperty("appearance_mode", 1);
  theme->setProperty("text_scale", 1.5);
  theme->setProperty("art_active", true);

  EXPECT_TRUE(theme->property("dark").toBool()) << "a pack is dark whatever the mode";
  EXPECT_EQ(colour("canvas"), hex("#0b2532"));
  EXPECT_EQ(colour("ink"), hex("#fff1d4"));
  EXPECT_EQ(colour("accent"), hex("#f2ca8d"));
  EXPECT_EQ(colour("primary"), hex("#a0473a"));
  EXPECT_EQ(colour("line"), hex("#70d6ad72"));
  EXPECT_EQ(colour("chrome_hover"), hex("#294955"));
  EXPECT_EQ(colour("strong"), hex("#c79b5c")) << "the trim under a pack";
  EXPECT_EQ(colour("on_primary"), hex("#fff1d4"));
  EXPECT_EQ(colour("danger"), hex("#ef8b7f")) << "packs leave it at its dark value";
  EXPECT_EQ(stops("canvas_fill"), std::make_pair(hex("#0b2532"), hex("#0d2b38")));
  EXPECT_EQ(stops("panel_fill"), std::make_pair(hex("#1c3d49"), hex("#132f3b")));
  EXPECT_EQ(stops("primary_fill"), std::make_pair(hex("#a0473a"), hex("#792720")));
  EXPECT_EQ(stops("highlight_fill"), std::make_pair(hex("#a0473a"), hex("#792720")));
  EXPECT_DOUBLE_EQ(number("control_height"), 43.75);

  // An all-zero palette leaves every palette colour transparent.
  theme->setProperty("palette", QVariant::fromValue(ThemePalette{}));
  EXPECT_EQ(colour("surface").alpha(), 0);
  EXPECT_EQ(colour("accent").alpha(), 0);
  EXPECT_EQ(colour("danger"), hex("#ef8b7f"));

  // Without art, the built-in values come back.
  theme->setProperty("art_active", false);
  EXPECT_EQ(colour("canvas"), hex("#faf9f7"));
  EXPECT_EQ(stops("highlight_fill"), std::make_pair(hex("#f3f2ee"), hex("#f3f2ee")));
}

TEST_F(Globals, StatusTonesAndTheirFallbacks) {
  theme->setProperty("appearance_mode", 0);
  const auto tone = [&](double t) { return call(theme, "status_tone_color", t).value<QColor>(); };
  EXPECT_EQ(tone(1), hex("#7ec598"));
  EXPECT_EQ(tone(2.0000001), hex("#e2b464"));
  EXPECT_EQ(tone(3), hex("#ef8b7f"));
  EXPECT_EQ(tone(4), hex("#aaa79f")) << "muted";

  QObject* tones = hidden_global("StatusTones");
  ASSERT_NE(tones, nullptr);
  theme->setProperty("appearance_mode", 1);
  const auto brush = [&](double t) { return call(tones, "tone_brush", t).value<QColor>(); };
  EXPECT_EQ(brush(1), hex("#2f7a4c"));
  EXPECT_EQ(brush(2), hex("#a2641a"));
  EXPECT_EQ(brush(3), hex("#b4372b"));
  EXPECT_EQ(brush(4), hex("#716e67"));
  EXPECT_EQ(brush(0), hex("#1a1a18")) << "ink";
  EXPECT_EQ(brush(5), hex("#1a1a18"));
}

// ---- AppState as the markup sees it ----------------------------------------------------

TEST_F(Globals, FocusRequestReadsAppState) {
  AppState& state = *app_state_global(*window);
  QObject* focus = hidden_global("FocusRequest");
  ASSERT_NE(focus, nullptr);
  state.set_focus_target(QStringLiteral("page-search"));
  state.set_focus_serial(7);
  EXPECT_EQ(call(focus, "focus_serial").toInt(), 7);
  EXPECT_EQ(call(focus, "focus_target").toString(), QStringLiteral("page-search"));

  EXPECT_FALSE(call(focus, "notice_blocking").toBool());
  state.set_notice_blocks(true);
  state.set_notice_text(QStringLiteral("核心已停止"));
  EXPECT_TRUE(call(focus, "notice_blocking").toBool());

  EXPECT_FALSE(call(focus, "modal_open").toBool());
  state.set_dialog_kind(10);
  EXPECT_FALSE(call(focus, "modal_open").toBool()) << "the connection details are no modal";
  state.set_dialog_kind(3);
  EXPECT_TRUE(call(focus, "modal_open").toBool());
}

// ---- labels -----------------------------------------------------------------------------------

TEST_F(Globals, LabelsFollowTheLanguageAndTheInstalledHandlers) {
  Labels& labels = *labels_global(*window);
  LanguageOptions& options = *language_options_global(*window);
  EXPECT_EQ(labels.availability_label(QStringLiteral("全部结果")), QStringLiteral("全部结果"));
  EXPECT_EQ(labels.availability_label(QStringLiteral("JP")), QStringLiteral("JP"))
      << "other keys go to country_name, the code itself before a handler is installed";
  EXPECT_EQ(options.language_option_label(QStringLiteral("zh-CN")), QStringLiteral("简体中文"));
  EXPECT_EQ(options.language_option_label(QStringLiteral("system")), QStringLiteral("跟随系统"));

  const int serial = labels.handler_serial();
  select_translation(window->engine(), core::Language::english);
  EXPECT_GT(labels.handler_serial(), serial) << "bindings reading it are recomputed";
  EXPECT_EQ(labels.availability_label(QStringLiteral("全部结果")), QStringLiteral("All results"));
  EXPECT_EQ(labels.availability_label(QStringLiteral("香港")), QStringLiteral("Hong Kong"));
  EXPECT_EQ(options.language_option_label(QStringLiteral("system")), QStringLiteral("System"));
  EXPECT_EQ(options.language_option_label(QStringLiteral("en")), QStringLiteral("English"));

  bool asked = false;
  options.set_language_name_handler([&](const QString& code) {
    asked = true;
    return code;
  });
  EXPECT_EQ(options.language_option_label(QStringLiteral("system")), QStringLiteral("System"));
  EXPECT_FALSE(asked) << "\"system\" never asks language_name";
  labels.set_country_name_handler(
      [](const QString& code) { return QStringLiteral("<%1>").arg(code); });
  EXPECT_EQ(labels.availability_label(QStringLiteral("JP")), QStringLiteral("<JP>"));
  EXPECT_EQ(labels.availability_label(QStringLiteral("日本")), QStringLiteral("Japan"));
}

TEST_F(Globals, AccentNamesAndSeasonalChoicesAreTranslated) {
  QObject* accents = hidden_global("AccentPalette");
  ASSERT_NE(accents, nullptr);
  EXPECT_EQ(accents->property("names").toStringList().value(5), QStringLiteral("石墨"));
  select_translation(window->engine(), core::Language::english);
  EXPECT_EQ(accents->property("names").toStringList().value(5), QStringLiteral("Graphite"));
  EXPECT_EQ(theme->property("seasonal_choices").toStringList(),
            (QStringList{QStringLiteral("Automatic"), QStringLiteral("Original"),
                         QStringLiteral("Christmas")}));
}

// ---- the hidden catalogues -----------------------------------------------------------

TEST_F(Globals, NetworkToolCatalogListsTwelveToolsInBothLanguages) {
  QObject* catalog = hidden_global("NetworkToolCatalog");
  ASSERT_NE(catalog, nullptr);
  for (const char* list : {"names", "summaries", "target_kinds", "descriptions", "icons",
                           "icon_stroke_widths", "icon_colours"}) {
    EXPECT_EQ(catalog->property(list).toList().size(), 12) << list;
  }
  const auto names = [&] { return catalog->property("names").toStringList(); };
  EXPECT_EQ(names().value(0), QStringLiteral("网站检查"));
  EXPECT_EQ(names().value(3), QStringLiteral("IPv4 / IPv6"));
  select_translation(window->engine(), core::Language::english);
  EXPECT_EQ(names().value(0), QStringLiteral("Website check"));
  EXPECT_EQ(names().value(7), QStringLiteral("Ping"));
  EXPECT_EQ(catalog->property("target_kinds").toStringList().value(10),
            QStringLiteral("Host and port"));
  EXPECT_EQ(catalog->property("icon_colours").toStringList().value(10), QStringLiteral("#64748b"))
      << "the TCP port icon keeps its own stroke";
}

struct AppearanceCase {
  const char* name;
  int mode;
  bool art;
  int seasonal;
  bool loaded;
  int selected;
};

class Appearance : public Globals, public ::testing::WithParamInterface<AppearanceCase> {};

TEST_P(Appearance, SelectedChoiceFollowsTheTheme) {
  const auto& c = GetParam();
  QObject* choices = hidden_global("AppearanceChoices");
  ASSERT_NE(choices, nullptr);
  theme->setProperty("appearance_mode", c.mode);
  theme->setProperty("art_active", c.art);
  theme->setProperty("seasonal_index", c.seasonal);
  theme->setProperty("pack_loaded", c.loaded);
  EXPECT_EQ(choices->property("selected_index").toInt(), c.selected);
}

INSTANTIATE_TEST_SUITE_P(Themes, Appearance,
                         ::testing::Values(AppearanceCase{"follow_system", 2, false, 0, false, 0},
                                           AppearanceCase{"light", 1, false, 0, false, 1},
                                           AppearanceCase{"dark", 0, false, 0, false, 2},
                                           AppearanceCase{"christmas_pack", 1, true, 2, false, 3},
                                           AppearanceCase{"seasonal_automatic", 1, true, 0, false,
                                                          0},
                                           AppearanceCase{"stored_pack_wins", 0, true, 2, true, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Globals, AppearanceChoicesNameTheHolidayChoiceAndTheStoredPack) {
  QObject* choices = hidden_global("AppearanceChoices");
  ASSERT_NE(choices, nullptr);
  EXPECT_EQ(choices->property("choices").toStringList().value(0), QStringLiteral("跟随系统"));
  EXPECT_EQ(choices->property("custom_theme_label").toString(), QStringLiteral("自定义主题"));
  theme->setProperty("holiday_themes", true);
  theme->setProperty("pack_name", QStringLiteral("Harbour"));
  EXPECT_EQ(choices->property("choices").toStringList(),
            (QStringList{QStringLiteral("跟随系统与节日"), QStringLiteral("浅色"),
                         QStringLiteral("深色"), QStringLiteral("圣诞主题")}));
  EXPECT_EQ(choices->property("custom_theme_label").toString(), QStringLiteral("Harbour"));
}

// ---- the main window's handle ---------------------------------------------------------

TEST_F(Globals, TheWindowHandleReadsAndWritesTheWindow) {
  QQuickWindow* w = window->handle();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(window->title(), QStringLiteral("Vantrell"));
  window->set_title(QStringLiteral("Vantrell test"));
  EXPECT_EQ(w->title(), QStringLiteral("Vantrell test"));

  EXPECT_EQ(window->minimum_width(), 800.0f);
  EXPECT_EQ(window->minimum_height(), 450.0f);
  EXPECT_EQ(w->minimumWidth(), 800);
  window->set_minimum_size(640.0f, 400.0f);
  EXPECT_EQ(w->minimumWidth(), 640);
  EXPECT_EQ(w->minimumHeight(), 400);
  window->set_minimum_size(0.0f, 0.0f);
  EXPECT_EQ(w->minimumWidth(), 0);

  window->set_dialog_detail_number(3);
  EXPECT_EQ(window->dialog_detail_number(), 3);
  window->set_view_flag(true);
  EXPECT_TRUE(window->view_flag());

  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(window->show().has_value());
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(window->hide().has_value());
  EXPECT_FALSE(w->isVisible());

  // The markup's minimize request goes to the installed handler.
  int minimize_requests = 0;
  window->set_minimize_handler([&] { ++minimize_requests; });
  QMetaObject::invokeMethod(w, "minimize_requested");
  EXPECT_EQ(minimize_requests, 1);

  EXPECT_NE(bridge_global(*window), nullptr);
  EXPECT_NE(motion_global(*window), nullptr);
  EXPECT_NE(window_prefs_global(*window), nullptr);
  EXPECT_NE(labels_global(*window), nullptr);
  EXPECT_NE(language_options_global(*window), nullptr);
  EXPECT_NE(action_hub_global(*window), nullptr);
  EXPECT_NE(app_state_global(*window), nullptr);
  EXPECT_NE(theme_global(*window), nullptr);
  EXPECT_NE(yaml_document_global(*window), nullptr);
  EXPECT_EQ(window->markup_global("no_such_global"), nullptr);
  EXPECT_FALSE(w->icon().isNull()) << "the program's own icon";

  // Once the toolkit destroyed the window, the handle reports it.
  delete w;
  EXPECT_EQ(window->handle(), nullptr);
  EXPECT_FALSE(window->show().has_value());
  EXPECT_FALSE(window->hide().has_value());
  EXPECT_EQ(window->title(), QString());
}

}  // namespace
}  // namespace vantrell::ui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
