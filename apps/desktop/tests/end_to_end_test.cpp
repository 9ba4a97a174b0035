// The real `vantrell` with the real UI (tapped by the relay): start, Hello,
// the first drawn frame, one action round trip, quit. Under Xvfb the window
// is also grabbed and kept as a picture in screenshots/.

#include <QGuiApplication>
#include <QScreen>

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

// Reads the frames the program sends its UI until a snapshot satisfies
// `done` (the relay's reads fail the test after the patience).
template <class Predicate>
std::optional<protocol::ContractSnapshot> snapshot_when(RelayConnection& ui, Predicate done) {
  while (auto update = ui.next_host_of<hm::SnapshotUpdate>()) {
    if (done(update->snapshot)) return std::move(update->snapshot);
  }
  return std::nullopt;
}

// The home page's actions as the page sends them (the power button, the
// mode switches, the node chooser), in the UI's place, and their effect on
// the following snapshots; the real UI draws each snapshot.
TEST(EndToEnd, HomePageStartsTheCoreSwitchesModesAndChoosesANode) {
  DesktopInstall install;
  // A profile whose group offers two nodes.
  vantrell::testing::write_text(install.bin() / "resources" / "default.yaml",
                                "mode: rule\n"
                                "proxies: []\n"
                                "proxy-groups:\n"
                                "  - {name: 出口, type: select, proxies: [DIRECT, REJECT]}\n"
                                "rules:\n"
                                "  - MATCH,出口\n");
  RelayServer relays(install.socket());
  auto program = install.start({}, {{"VANTRELL_UI_RELAY_EXEC", VANTRELL_DESKTOP_UI_PROGRAM}});
  auto ui = relays.accept();
  ASSERT_TRUE(ui.has_value()) << install.log_text();
  ASSERT_TRUE(ui->next_host_of<hm::Init>().has_value());
  ASSERT_TRUE(ui->next_ui_of<um::Hello>().has_value());

  std::uint64_t serial = 2000;
  const auto press = [&](protocol::UiAction code, std::string id) {
    um::UserAction action;
    action.serial = ++serial;
    action.code = code;
    action.id = std::move(id);
    return ui->send(action);
  };

  // The home page's power button with the core stopped: "Enable proxy".
  const auto ready =
      snapshot_when(*ui, [](const auto& s) { return s.backend_ready && !s.backend_busy; });
  ASSERT_TRUE(ready.has_value()) << install.log_text();
  EXPECT_EQ(ready->current_page, 0) << "the home page comes first";
  if (!ready->core_running) {
    ASSERT_TRUE(
        press(protocol::UiAction::choose_proxy_mode, ready->proxy_mode_index == 2 ? "0" : "2"));
    const auto started = snapshot_when(*ui, [](const auto& s) { return s.core_running; });
    ASSERT_TRUE(started.has_value()) << install.log_text();
  }

  // The routing mode switch: "Global", then back to "Rules".
  ASSERT_TRUE(press(protocol::UiAction::choose_routing_mode, "1"));
  ASSERT_TRUE(snapshot_when(*ui, [](const auto& s) { return s.routing_mode_index == 1; }))
      << install.log_text();
  ASSERT_TRUE(press(protocol::UiAction::choose_routing_mode, "0"));
  ASSERT_TRUE(snapshot_when(*ui, [](const auto& s) { return s.routing_mode_index == 0; }))
      << install.log_text();

  // The proxy mode switch: "Off" keeps the core running with the proxy off.
  ASSERT_TRUE(press(protocol::UiAction::choose_proxy_mode, "2"));
  const auto off =
      snapshot_when(*ui, [](const auto& s) { return s.proxy_mode_index == 2 && !s.backend_busy; });
  ASSERT_TRUE(off.has_value()) << install.log_text();
  EXPECT_TRUE(off->core_running);

  // The node chooser opens the proxies page, where the group's other node
  // is chosen.
  ASSERT_TRUE(press(protocol::UiAction::navigate_page, "1"));
  ASSERT_TRUE(snapshot_when(*ui, [](const auto& s) { return s.current_page == 1; }));
  const std::string node = "REJECT";
  um::UserAction choose;
  choose.serial = ++serial;
  choose.code = protocol::UiAction::select_proxy_node;
  choose.id = "出口";
  choose.value = node;
  ASSERT_TRUE(ui->send(choose));
  ASSERT_TRUE(snapshot_when(*ui, [&](const auto& s) { return s.active_node_name.str() == node; }))
      << install.log_text();

  // Back home: the node is shown there.
  ASSERT_TRUE(press(protocol::UiAction::navigate_page, "0"));
  const auto home = snapshot_when(*ui, [](const auto& s) { return s.current_page == 0; });
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->active_node_name.str(), node);
  if (g_on_display) {
    // The whole virtual screen: the window is the only thing on it.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect all(0, 0, screen.width(), screen.height());
    const QImage picture = ui::testing::grab_when_drawn(
        all, [&](const QImage& grab) { return ui::testing::distinct_colours(grab, all) >= 32; },
        kPatience);
    const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(picture.save(QString::fromStdString((dir / "desktop-home.png").string())));
  }

  ASSERT_TRUE(press(protocol::UiAction::request_quit, ""));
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
