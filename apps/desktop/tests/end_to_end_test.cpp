// The real `vantrell` with the real UI (tapped by the relay): start, Hello,
// the first drawn frame, one action round trip, quit. Under Xvfb the window
// is also grabbed and kept as a picture in screenshots/.

#include <QGuiApplication>

#include "desktop_run.hpp"
#include "screen_grab.hpp"
#include "virtual_display.hpp"

namespace vantrell::desktop::testing {
namespace {

bool g_on_display = false;

TEST(EndToEnd, StartsTheWindowAnswersAnActionAndQuits) {
  DesktopInstall install;
  RelayServer relays(install.socket());
  auto program = install.start({}, {{"VANTRELL_UI_RELAY_EXEC", VANTRELL_DESKTOP_UI_PROGRAM}});
  auto ui = relays.accept();
  ASSERT_TRUE(ui.has_value()) << install.log_text();

  const auto init = ui->next_host_of<hm::Init>();
  ASSERT_TRUE(init.has_value());
  const auto hello = ui->next_ui_of<um::Hello>();
  ASSERT_TRUE(hello.has_value()) << "the UI accepted the first frame";
  EXPECT_EQ(hello->version, "0.7.5");
  // The first drawn frame reports the window's metrics.
  const auto drawn = ui->next_ui_of<um::WindowMetrics>();
  ASSERT_TRUE(drawn.has_value()) << install.log_text();

  if (g_on_display && drawn->view.position) {
    const QRect window(drawn->view.position->first, drawn->view.position->second,
                       static_cast<int>(drawn->metrics.width),
                       static_cast<int>(drawn->metrics.height));
    const QRect title_bar(0, 0, window.width(), 44);
    const QImage picture = ui::testing::grab_when_drawn(
        window,
        [&](const QImage& grab) { return ui::testing::distinct_colours(grab, title_bar) >= 8; },
        kPatience);
    const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(picture.save(QString::fromStdString((dir / "desktop-window.png").string())));
    EXPECT_GE(ui::testing::distinct_colours(picture, title_bar), 8) << "the title bar is drawn";
  }

  // One action in the UI's place: the host answers with the snapshot that
  // acknowledges it, then the focus command, and the UI takes both.
  um::UserAction focus;
  focus.serial = 1000;
  focus.code = protocol::UiAction::focus_page_search;
  ASSERT_TRUE(ui->send(focus));
  std::optional<hm::SnapshotUpdate> update;
  while ((update = ui->next_host_of<hm::SnapshotUpdate>()) && update->acknowledged_serial != 1000) {
  }
  ASSERT_TRUE(update.has_value());
  const auto command = ui->next_window_command<wc::FocusElement>();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->element_id, "page-search");

  um::UserAction quit;
  quit.serial = 1001;
  quit.code = protocol::UiAction::request_quit;
  ASSERT_TRUE(ui->send(quit));
  EXPECT_EQ(program->wait_exit(), 0) << install.log_text();
}

}  // namespace
}  // namespace vantrell::desktop::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<vantrell::ui::testing::VirtualDisplay> display;
  if (std::getenv("VANTRELL_NO_XVFB") == nullptr) {
    display.emplace(1400, 1000);
    if (display->display().empty()) display.reset();
  }
  if (display) {
    ::setenv("DISPLAY", display->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    vantrell::desktop::testing::g_on_display = true;
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return RUN_ALL_TESTS();
}
