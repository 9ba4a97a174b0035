// One run of the real window on a virtual X server (started by the test's
// command through xvfb-run): the UI starts on the X11 backend with the
// software renderer, draws its first frame, and the screen shows the
// window's background colour where the window is. The screenshot is kept
// in the build directory.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>

#include "host_script.hpp"

namespace vantrell::ui::testing {
namespace {

namespace um = protocol::ui_message;

TEST(XvfbSmoke, TheRealWindowRendersItsBackground) {
  UiProcess ui({"--desktop-renderer"});
  send_message(ui.input(), valid_init());
  ASSERT_TRUE(next_of<um::Hello>(ui.output()).has_value());
  // The first drawn frame reports the window's metrics and view state.
  const auto metrics = next_of<um::WindowMetrics>(ui.output());
  ASSERT_TRUE(metrics.has_value());
  ASSERT_TRUE(metrics->view.position.has_value()) << "X11 reports the window's position";

  const auto [x, y] = *metrics->view.position;
  const int px = x + static_cast<int>(metrics->metrics.width) - 20;
  const int py = y + static_cast<int>(metrics->metrics.height) - 20;
  const QString background = QStringLiteral("#f3f2ee");

  // The picture reaches the screen some time after the first frame was
  // drawn: grab until it shows, for as long as a loaded machine may need.
  QImage image;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  do {
    QCoreApplication::processEvents();
    image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (image.valid(px, py) && image.pixelColor(px, py).name() == background) break;
    ::usleep(50000);
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.save(QStringLiteral(VANTRELL_SMOKE_SCREENSHOT)));
  ASSERT_TRUE(image.valid(px, py));
  EXPECT_EQ(image.pixelColor(px, py).name(), background)
      << "the light sidebar colour fills the window's background";

  ui.close_input();
  EXPECT_EQ(ui.wait(), 0);
}

}  // namespace
}  // namespace vantrell::ui::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
