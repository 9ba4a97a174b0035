// The UI process's window offscreen, in this process: a click on a
// bridge-wired element reaches the host as a UserAction with its serial and
// view state; snapshots stamped below the action count are ignored; window
// commands act on the window.

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <map>

#include "desktop-ui/prefs/desktop_prefs.hpp"
#include "desktop-ui/startup/ui_context.hpp"
#include "desktop-ui/startup/ui_main.hpp"
#include "host_script.hpp"
#include "private_bus.hpp"
#include "ui_session.hpp"

namespace vantrell::ui::testing {
namespace {

namespace hm = protocol::host_message;
namespace um = protocol::ui_message;
namespace wc = protocol::window_command;

using WindowSession = UiSession;

TEST_F(WindowSession, ClickSendsUserActionWithSerialAndViewState) {
  app_state().setProperty("scroll_offset_3", -40.0);
  window_prefs_global(*window)->set_profiles_list_view(true);

  QTest::mouseClick(window->handle(), Qt::LeftButton, {}, element_centre("nav:代理"));
  auto action = next_message<um::UserAction>();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->serial, 1u);
  EXPECT_EQ(action->code, protocol::UiAction::navigate_page);
  EXPECT_EQ(action->id, "1");
  EXPECT_EQ(action->value, "");
  EXPECT_EQ(action->view.layout_first, 0) << "the page shown when the action was sent";
  EXPECT_EQ(action->view.layout[2], -40.0f);
  EXPECT_FALSE(action->view.prefs_flag_a);
  EXPECT_TRUE(action->view.prefs_flag_b);
  EXPECT_FALSE(action->view.maximized);
  EXPECT_EQ(action->view.page_detail, std::nullopt);

  QTest::mouseClick(window->handle(), Qt::LeftButton, {}, element_centre("nav:日志"));
  action = next_message<um::UserAction>();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->serial, 2u);
  EXPECT_EQ(action->id, "5");
}

TEST_F(WindowSession, SnapshotStampedBelowTheActionCountIsIgnored) {
  QTest::mouseClick(window->handle(), Qt::LeftButton, {}, element_centre("nav:代理"));
  ASSERT_TRUE(next_message<um::UserAction>().has_value());

  hm::SnapshotUpdate stale;
  stale.snapshot.current_page = 5;
  stale.snapshot.log_rows = protocol::ListModel<protocol::EntryRow>({protocol::EntryRow{}});
  stale.acknowledged_serial = 0;
  send_and_settle(stale);
  EXPECT_EQ(app_state().property("current_page").toInt(), 0);
  EXPECT_EQ(app_state_global(*window)->log_rows()->count(), 0) << "no list is touched either";

  hm::SnapshotUpdate current;
  current.snapshot.current_page = 1;
  current.acknowledged_serial = 1;
  send_and_settle(current);
  EXPECT_EQ(app_state().property("current_page").toInt(), 1);
}

TEST_F(WindowSession, CopyActionIsAnsweredByTheNextAppliedSnapshot) {
  bridge_global(*window)->set_copy_request_id(9);
  bridge_global(*window)->action(131, QStringLiteral("line-3"), QString());
  const auto action = next_message<um::UserAction>();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, protocol::UiAction::copy_log_line);

  hm::SnapshotUpdate answer;
  answer.snapshot.copy_serial = static_cast<std::int32_t>(action->serial);
  answer.acknowledged_serial = action->serial;
  send_and_settle(answer);
  EXPECT_EQ(app_state().property("copied_key").toString(), QStringLiteral("line-3"));
  EXPECT_FALSE(app_state().property("copied").toBool());
  EXPECT_EQ(app_state().property("copied_serial").toInt(), 9);
}

TEST_F(WindowSession, WindowCommandsActOnTheWindow) {
  send_and_settle(window_command(wc::SetMinimumSize{protocol::FloatPair{640.0f, 400.0f}}));
  EXPECT_EQ(window->minimum_width(), 640.0f);
  EXPECT_EQ(window->handle()->minimumHeight(), 400);
  send_and_settle(window_command(wc::SetMinimumSize{std::nullopt}));
  EXPECT_EQ(window->minimum_width(), 0.0f);
  EXPECT_EQ(window->minimum_height(), 0.0f);

  send_and_settle(window_command(wc::Resize{800.0f, 500.0f}));
  EXPECT_EQ(window->handle()->width(), 800);

  // Two requests for the same element move the focus twice.
  const int before = app_state().property("focus_serial").toInt();
  send(window_command(wc::FocusElement{"search"}));
  send(window_command(wc::FocusElement{"search"}));
  EXPECT_TRUE(
      pump_until([&] { return app_state().property("focus_serial").toInt() == before + 2; }));
  EXPECT_EQ(app_state().property("focus_target").toString(), QStringLiteral("search"));
}

TEST_F(WindowSession, CloseRequestReportsTheViewStateAndKeepsTheWindow) {
  window->handle()->close();
  const auto closed = next_message<um::WindowClosed>();
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(window->handle()->isVisible());
}

TEST_F(WindowSession, CountryNamesFollowTheLanguageSetting) {
  Labels& labels = *labels_global(*window);
  AppState& state = *app_state_global(*window);
  state.set_language_setting(QStringLiteral("en"));
  EXPECT_EQ(labels.country_name(QStringLiteral("JP")), QStringLiteral("Japan"));
  EXPECT_EQ(labels.country_name(QStringLiteral("美国")), QStringLiteral("United States"));
  EXPECT_EQ(labels.country_name(QStringLiteral("Atlantis")), QStringLiteral("Atlantis"));
  EXPECT_EQ(labels.availability_label(QStringLiteral("TW")), QStringLiteral("Taiwan"));
  state.set_language_setting(QStringLiteral("zh-CN"));
  EXPECT_EQ(labels.country_name(QStringLiteral("JP")), QStringLiteral("JP"));
  // Each language's own name, whatever the display language.
  EXPECT_EQ(language_options_global(*window)->language_name(QStringLiteral("en")),
            QStringLiteral("English"));
  EXPECT_EQ(language_options_global(*window)->language_name(QStringLiteral("system")),
            QStringLiteral("system"));
}

TEST_F(WindowSession, BackToBackSchemeSwitchesStillRestoreTheAnimations) {
  Motion& motion = *motion_global(*window);
  ASSERT_TRUE(motion.animations_enabled());
  apply_desktop_colour_scheme(*window, true);
  apply_desktop_colour_scheme(*window, false);
  EXPECT_FALSE(motion.animations_enabled()) << "paused while the switch is applied";
  EXPECT_FALSE(app_state_global(*window)->system_dark());
  EXPECT_TRUE(pump_until([&] { return motion.animations_enabled(); }));
}

// ---- a window restored maximized or full screen ----------------------------------

struct RestoredState {
  const char* name;
  bool maximized;
  bool full_screen;
  Qt::WindowState flag;
};

void PrintTo(const RestoredState& state, std::ostream* out) {
  *out << state.name;
}

class RestoredWindowState : public UiSession, public ::testing::WithParamInterface<RestoredState> {
 protected:
  protocol::host_message::Init initial_message() override {
    auto init = valid_init();
    protocol::ViewState view;
    view.maximized = GetParam().maximized;
    view.fullscreen = GetParam().full_screen;
    init.view = view;
    return init;
  }

  // Pumps the event loop, collecting messages, until `done` holds.
  template <class Predicate>
  bool collect_until(Predicate done) {
    return pump_until([&] {
      drain();
      return done();
    });
  }
};

TEST_P(RestoredWindowState, StaysThroughShowAndPresent) {
  const auto& c = GetParam();
  QQuickWindow* w = window->handle();

  const auto hello = received_of<um::Hello>().front();
  EXPECT_TRUE(hello.flag) << "the restored state asked for " << c.name;
  EXPECT_TRUE(hello.metrics.maximized) << "Hello reports the state the window is in";
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowStates().testFlag(c.flag)) << "shown " << c.name;
  // The first frame reports the metrics too.
  ASSERT_TRUE(collect_until([&] { return !received_of<um::WindowMetrics>().empty(); }));

  // The host brings the window forward (a second instance, the tray): it
  // must only come forward, never leave its state.
  send(window_command(wc::Present{}));
  send_and_settle(window_command(wc::Activate{}));
  // Whatever the platform makes of the requests arrives as window events;
  // a theme change then reports the metrics once more.
  QCoreApplication::processEvents();
  const std::size_t reports = received_of<um::WindowMetrics>().size();
  QEvent theme_change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(w, &theme_change);
  ASSERT_TRUE(collect_until([&] { return received_of<um::WindowMetrics>().size() > reports; }));

  EXPECT_TRUE(w->windowStates().testFlag(c.flag)) << "still " << c.name << " after present";
  EXPECT_FALSE(w->windowStates().testFlag(Qt::WindowMinimized));
  for (const auto& metrics : received_of<um::WindowMetrics>()) {
    EXPECT_TRUE(metrics.metrics.maximized);
    EXPECT_EQ(metrics.view.maximized, c.maximized);
    EXPECT_EQ(metrics.view.fullscreen, c.full_screen);
  }
}

TEST_P(RestoredWindowState, PresentUnminimizesAndKeepsTheState) {
  const auto& c = GetParam();
  QQuickWindow* w = window->handle();
  w->setWindowStates(w->windowStates() | Qt::WindowMinimized);
  send_and_settle(window_command(wc::Present{}));
  ASSERT_TRUE(collect_until([&] { return !w->windowStates().testFlag(Qt::WindowMinimized); }));
  EXPECT_TRUE(w->windowStates().testFlag(c.flag));
}

INSTANTIATE_TEST_SUITE_P(
    States, RestoredWindowState,
    ::testing::Values(RestoredState{"maximized", true, false, Qt::WindowMaximized},
                      RestoredState{"full_screen", false, true, Qt::WindowFullScreen}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the desktop's colour scheme ---------------------------------------------

class DesktopPortal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }
  void TearDown() override {
    for (const QString& name : names) {
      QDBusConnection::disconnectFromBus(name);
    }
  }

  // A fake portal on the private bus, published; ReadOne left out on request.
  std::unique_ptr<FakePortal> start_portal(unsigned scheme, bool read_one = true) {
    auto portal = std::make_unique<FakePortal>(connect(QStringLiteral("portal")), read_one);
    portal->set_scheme(scheme);
    EXPECT_TRUE(portal->publish());
    return portal;
  }

  QDBusConnection connect(const QString& name) {
    names.push_back(name);
    QDBusConnection connection = bus.connect(name);
    EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    return connection;
  }

  PrivateBus bus;
  std::vector<QString> names;
};

TEST_F(DesktopPortal, TheSchemeIsReadThenFollowed) {
  const auto portal = start_portal(1);
  PortalColourScheme scheme(connect(QStringLiteral("ui")));
  ASSERT_TRUE(pump_until([&] { return !scheme.query_pending(); }));
  EXPECT_EQ(scheme.dark(), std::optional<bool>(true));
  EXPECT_EQ(desktop_dark_scheme(), std::optional<bool>(true));

  QSignalSpy changes(&scheme, &PortalColourScheme::scheme_changed);
  portal->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
  ASSERT_TRUE(pump_until([&] { return changes.count() == 1; }));
  EXPECT_FALSE(changes.at(0).at(0).toBool());
  EXPECT_EQ(scheme.dark(), std::optional<bool>(false));

  // Other settings, and values that are no scheme, change nothing.
  const auto deliver = [&](const char* name_space, const char* key, QVariant value) {
    QMetaObject::invokeMethod(&scheme, "on_setting_changed", Q_ARG(QString, name_space),
                              Q_ARG(QString, key), Q_ARG(QDBusVariant, QDBusVariant(value)));
  };
  deliver("org.freedesktop.appearance", "accent-color", 1u);
  deliver("org.example", "color-scheme", 1u);
  deliver("org.freedesktop.appearance", "color-scheme", 7u);
  deliver("org.freedesktop.appearance", "color-scheme", QStringLiteral("dark"));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(scheme.dark(), std::optional<bool>(false));
  deliver("org.freedesktop.appearance", "color-scheme", 1u);
  EXPECT_EQ(scheme.dark(), std::optional<bool>(true));
}

TEST_F(DesktopPortal, APortalWithoutReadOneIsReadThroughRead) {
  const auto portal = start_portal(1, false);
  PortalColourScheme scheme(connect(QStringLiteral("ui")));
  ASSERT_TRUE(pump_until([&] { return !scheme.query_pending(); }));
  EXPECT_EQ(scheme.dark(), std::optional<bool>(true));
}

TEST_F(DesktopPortal, NoPreferenceIsLightAndNoPortalIsUnknown) {
  {
    const auto portal = start_portal(0);
    PortalColourScheme scheme(connect(QStringLiteral("ui")));
    ASSERT_TRUE(pump_until([&] { return !scheme.query_pending(); }));
    EXPECT_EQ(scheme.dark(), std::optional<bool>(false));
  }
  PortalColourScheme scheme(connect(QStringLiteral("alone")));
  ASSERT_TRUE(pump_until([&] { return !scheme.query_pending(); }));
  EXPECT_EQ(scheme.dark(), std::nullopt);
  EXPECT_EQ(desktop_dark_scheme(), std::nullopt);
}

class DesktopPortalWindow : public WindowSession {
 protected:
  void TearDown() override {
    watcher.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("ui"));
    WindowSession::TearDown();
  }

  // Reads WindowMetrics until one reports `dark` (earlier reports of the
  // window's own events may come first).
  bool metrics_reported(bool dark) {
    while (auto metrics = next_message<um::WindowMetrics>()) {
      if (metrics->metrics.dark == dark) return true;
    }
    return false;
  }

  PrivateBus bus;
  std::unique_ptr<FakePortal> portal;
  std::unique_ptr<PortalColourScheme> watcher;
};

TEST_F(DesktopPortalWindow, ADarkDesktopReachesTheThemeAndTheHostWithAPauseOfAnimations) {
  ASSERT_FALSE(bus.address().isEmpty());
  portal = std::make_unique<FakePortal>(bus.connect(QStringLiteral("portal")), true);
  portal->set_scheme(1);
  ASSERT_TRUE(portal->publish());

  AppState& state = *app_state_global(*window);
  QObject& theme = *theme_global(*window);
  Motion& motion = *motion_global(*window);
  ASSERT_EQ(state.appearance_mode(), 2);
  ASSERT_FALSE(theme.property("dark").toBool());
  QSignalSpy switches(&motion, &Motion::switches_changed);

  watcher = watch_desktop_colour_scheme(bus.connect(QStringLiteral("ui")), ui->window, ui->sender);
  ASSERT_TRUE(metrics_reported(true));
  EXPECT_TRUE(state.system_dark());
  EXPECT_TRUE(theme.property("system_dark").toBool());
  EXPECT_TRUE(theme.property("dark").toBool());
  EXPECT_EQ(theme.property("canvas").value<QColor>(), QColor(QStringLiteral("#232321")));
  ASSERT_TRUE(pump_until([&] { return motion.animations_enabled() && switches.count() >= 2; }))
      << "animations come back after the pause";

  // With the light appearance chosen, the desktop's scheme is not applied,
  // but the switch still pauses the animations and reaches the host.
  state.set_appearance_mode(1);
  switches.clear();
  portal->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
  ASSERT_TRUE(metrics_reported(false));
  EXPECT_TRUE(state.system_dark()) << "left as it was";
  ASSERT_TRUE(pump_until([&] { return motion.animations_enabled() && switches.count() >= 2; }));
}

}  // namespace
}  // namespace vantrell::ui::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
