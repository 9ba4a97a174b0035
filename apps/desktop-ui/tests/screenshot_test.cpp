// The main window on a real X server (Xvfb, started here): the real UI
// process draws a snapshot fixture in Chinese and in English, light and
// dark; each picture is saved in the build directory and the title bar,
// the side navigation and the page header must be drawn (not one flat
// colour).

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <gtest/gtest.h>

#include <filesystem>

#include "host_script.hpp"
#include "virtual_display.hpp"

namespace vantrell::ui::testing {
namespace {

namespace um = protocol::ui_message;

struct Look {
  const char* name;
  const char* language;         // the Init's language
  const char* texts;            // the fixture with the host's texts in that language
  const char* theme;            // light or dark
  const char* state = nullptr;  // a further fixture with the state shown, if any
  float width = 1100.0f;        // narrower than 880 collapses the sidebar
};

void PrintTo(const Look& look, std::ostream* out) {
  *out << look.name;
}

int distinct_colours(const QImage& image, const QRect& area) {
  QSet<QRgb> colours;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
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
  if (look.state != nullptr) fixtures.push_back(look.state);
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
  QImage picture;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const bool drawn = distinct_colours(grab, title_bar) >= 8 &&
                       distinct_colours(grab, navigation) >= 8 &&
                       distinct_colours(grab, header) >= 8;
    if (drawn && grab == picture) break;
    picture = grab;
    ::usleep(100000);
  }
  ASSERT_FALSE(picture.isNull());

  const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
  std::filesystem::create_directories(dir);
  const auto file = dir / (std::string("main-window-") + look.name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));

  EXPECT_GE(distinct_colours(picture, title_bar), 8) << "the title bar is drawn";
  EXPECT_GE(distinct_colours(picture, navigation), 8) << "the navigation is drawn";
  EXPECT_GE(distinct_colours(picture, header), 8) << "the page header is drawn";

  ui.close_input();
  EXPECT_EQ(ui.wait(), 0);
  const std::string errors = ui.errors();
  EXPECT_EQ(errors.find("qrc:/"), std::string::npos) << "the markup reported problems:\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, MainWindowScreenshot,
    ::testing::Values(Look{"zh-light", "zh-CN", "main-window.zh.snapshot", "light"},
                      Look{"zh-dark", "zh-CN", "main-window.zh.snapshot", "dark"},
                      Look{"en-light", "en", "main-window.en.snapshot", "light"},
                      Look{"en-dark", "en", "main-window.en.snapshot", "dark"},
                      Look{"zh-light-notices", "zh-CN", "main-window.zh.snapshot", "light",
                           "notices.zh.snapshot"},
                      Look{"en-dark-notices", "en", "main-window.en.snapshot", "dark",
                           "notices.en.snapshot"},
                      Look{"zh-light-settings-collapsed", "zh-CN", "main-window.zh.snapshot",
                           "light", "proxy-off.snapshot", 860.0f}),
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
