// The main window on a real X server (Xvfb, started here): the real UI
// process draws a snapshot fixture in Chinese and in English, light and
// dark, also with a dialog, a notice or the rule menu over it; each picture
// is saved in the build directory and the title bar, the side navigation,
// the page header and the overlay must be drawn (not one flat colour).

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "host_script.hpp"
#include "screen_grab.hpp"
#include "virtual_display.hpp"

namespace vantrell::ui::testing {
namespace {

namespace um = protocol::ui_message;

// Where an overlay stands in the window, for the check that it is drawn.
enum class Overlay { none, centre, right_panel, bottom };

struct Look {
  const char* name;
  const char* language;             // the Init's language
  const char* texts;                // the fixture with the host's texts in that language
  const char* theme;                // light or dark
  std::vector<const char*> states;  // further fixtures with the state shown
  float width = 1100.0f;            // narrower than 880 collapses the sidebar
  Overlay overlay = Overlay::none;
};

void PrintTo(const Look& look, std::ostream* out) {
  *out << look.name;
}

// A look of the main window fixture in the language its name begins with
// ("zh-" or "en-"), with further states over it.
Look over(const char* name, const char* theme, std::vector<const char*> states, Overlay overlay) {
  const bool english = std::string_view(name).starts_with("en-");
  return Look{name,
              english ? "en" : "zh-CN",
              english ? "main-window.en.snapshot" : "main-window.zh.snapshot",
              theme,
              std::move(states),
              1100.0f,
              overlay};
}

class MainWindowScreenshot : public ::testing::TestWithParam<Look> {};

TEST_P(MainWindowScreenshot, DrawsTitleNavigationAndHeader) {
  const Look& look = GetParam();
  auto init = valid_init();
  init.language = look.language;
  init.window_width = look.width;
  init.window_height = 720.0f;
  std::vector<std::string> fixtures = {"main-window.snapshot", look.texts,
                                       std::string(look.theme) + ".snapshot"};
  fixtures.insert(fixtures.end(), look.states.begin(), look.states.end());
  init.snapshot = fixture_snapshot(fixtures);

  UiProcess ui({"--desktop-renderer"});
  send_message(ui.input(), init);
  ASSERT_TRUE(next_of<um::Hello>(ui.output()).has_value());
  // The first drawn frame reports the metrics, with the window's place.
  const auto metrics = next_of<um::WindowMetrics>(ui.output());
  ASSERT_TRUE(metrics.has_value());
  ASSERT_TRUE(metrics->view.position.has_value()) << "X11 reports the window's position";
  const QRect window(metrics->view.position->first, metrics->view.position->second,
                     static_cast<int>(metrics->metrics.width),
                     static_cast<int>(metrics->metrics.height));

  // The software renderer's picture reaches the screen a little after the
  // first frame: grab until two grabs agree and the regions are drawn.
  const QRect title_bar(0, 0, window.width(), 44);
  const int sidebar = look.width < 880.0f ? 60 : 216;
  const QRect navigation(0, 106, sidebar, 380);
  const QRect header(sidebar + 24, 44, window.width() - sidebar - 48, 52);
  const QRect overlay = look.overlay == Overlay::centre
                            ? QRect(window.width() / 2 - 150, window.height() / 2 - 40, 300, 80)
                        : look.overlay == Overlay::right_panel
                            ? QRect(window.width() - 300, 60, 260, 200)
                        : look.overlay == Overlay::bottom
                            ? QRect(window.width() / 2 - 150, window.height() - 70, 300, 40)
                            : QRect();
  const QImage picture = grab_when_drawn(
      window,
      [&](const QImage& grab) {
        return distinct_colours(grab, title_bar) >= 8 && distinct_colours(grab, navigation) >= 8 &&
               distinct_colours(grab, header) >= 8 &&
               (overlay.isNull() || distinct_colours(grab, overlay) >= 8);
      },
      kPatience);
  ASSERT_FALSE(picture.isNull());

  const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
  std::filesystem::create_directories(dir);
  const auto file = dir / (std::string("main-window-") + look.name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));

  EXPECT_GE(distinct_colours(picture, title_bar), 8) << "the title bar is drawn";
  EXPECT_GE(distinct_colours(picture, navigation), 8) << "the navigation is drawn";
  EXPECT_GE(distinct_colours(picture, header), 8) << "the page header is drawn";
  if (!overlay.isNull()) EXPECT_GE(distinct_colours(picture, overlay), 8) << "the overlay is drawn";

  ui.close_input();
  EXPECT_EQ(ui.wait(), 0);
  const std::string errors = ui.errors();
  EXPECT_EQ(errors.find("qrc:/"), std::string::npos) << "the markup reported problems:\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, MainWindowScreenshot,
    ::testing::Values(
        Look{"zh-light", "zh-CN", "main-window.zh.snapshot", "light"},
        Look{"zh-dark", "zh-CN", "main-window.zh.snapshot", "dark"},
        Look{"en-light", "en", "main-window.en.snapshot", "light"},
        Look{"en-dark", "en", "main-window.en.snapshot", "dark"},
        over("zh-light-notices", "light", {"notices.zh.snapshot"}, Overlay::none),
        over("en-dark-notices", "dark", {"notices.en.snapshot"}, Overlay::none),
        Look{"zh-light-settings-collapsed",
             "zh-CN",
             "main-window.zh.snapshot",
             "light",
             {"proxy-off.snapshot"},
             860.0f},
        over("zh-light-confirm", "light", {"dialog-confirm.zh.snapshot"}, Overlay::centre),
        over("zh-dark-confirm", "dark", {"dialog-confirm.zh.snapshot"}, Overlay::centre),
        over("en-light-confirm", "light", {"dialog-confirm.en.snapshot"}, Overlay::centre),
        over("en-dark-confirm", "dark", {"dialog-confirm.en.snapshot"}, Overlay::centre),
        over("zh-light-notice", "light", {"notices.zh.snapshot", "notice-blocking.zh.snapshot"},
             Overlay::centre),
        over("zh-dark-notice", "dark", {"notices.zh.snapshot", "notice-blocking.zh.snapshot"},
             Overlay::centre),
        over("en-light-notice", "light", {"notices.en.snapshot", "notice-blocking.en.snapshot"},
             Overlay::centre),
        over("en-dark-notice", "dark", {"notices.en.snapshot", "notice-blocking.en.snapshot"},
             Overlay::centre),
        over("zh-light-toast", "light", {"notices.zh.snapshot", "notice-toast.zh.snapshot"},
             Overlay::bottom),
        over("en-dark-toast", "dark", {"notices.en.snapshot", "notice-toast.en.snapshot"},
             Overlay::bottom),
        over("zh-light-rule-menu", "light", {"rule-menu.zh.snapshot"}, Overlay::right_panel),
        over("zh-dark-rule-menu", "dark", {"rule-menu.zh.snapshot"}, Overlay::right_panel),
        over("en-light-rule-menu", "light", {"rule-menu.en.snapshot"}, Overlay::right_panel),
        over("en-dark-rule-menu", "dark", {"rule-menu.en.snapshot"}, Overlay::right_panel),
        over("zh-dark-connection-details", "dark", {"connection-details.zh.snapshot"},
             Overlay::right_panel)),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
}  // namespace vantrell::ui::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vantrell::ui::testing::VirtualDisplay display(1280, 900);
  if (display.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", display.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int result = 0;
  {
    QGuiApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
