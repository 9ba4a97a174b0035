// The main window from snapshot fixtures, in this process (offscreen): the
// navigation entries' texts, status and selection; what clicking an entry,
// a header action, a notice's button, the power button or Escape sends to
// the host; the window's layout rules and the seasonal greeting.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_window_session.hpp"

namespace vantrell::ui::testing {
namespace {

using protocol::UiAction;

// ---- the navigation from snapshot fixtures -----------------------------------

struct NavigationCase {
  const char* name;
  std::vector<std::string> fixtures;
  const char* selected;  // the selected entry's title; "" for none
  const char* status;    // the sidebar's status line
  const char* pill;      // the page header's core status
  const char* title;     // the page header's title
  const char* badge;     // the connections entry's count
};

void PrintTo(const NavigationCase& c, std::ostream* out) {
  *out << c.name;
}

class Navigation : public MainWindowSession,
                   public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(Navigation, EntriesShowTheirTextStatusAndSelection) {
  const auto& c = GetParam();
  show(c.fixtures);

  const auto entries = items_of("NavEntry");
  ASSERT_EQ(entries.size(), 9u) << "one entry per page 0 to 8";
  std::vector<std::string> selected;
  for (QQuickItem* entry : entries) {
    const std::string title = entry->property("title").toString().toStdString();
    EXPECT_TRUE(element_reported("nav:" + title)) << "the entry's tag carries its title";
    if (entry->property("selected").toBool()) selected.push_back(title);
    if (entry->property("page").toInt() == 3) {
      EXPECT_EQ(entry->property("badge").toString().toStdString(), c.badge);
    } else {
      EXPECT_EQ(entry->property("badge").toString(), QString());
    }
  }
  QQuickItem* sidebar = only("SideNavigation");
  ASSERT_NE(sidebar, nullptr);
  if (sidebar->property("settings_selected").toBool())
    selected.push_back(root_property("settings_label").toString().toStdString());
  if (std::string(c.selected).empty()) {
    EXPECT_TRUE(selected.empty());
  } else {
    EXPECT_EQ(selected, std::vector<std::string>{c.selected});
  }

  QQuickItem* status = only("SidebarStatusText");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->property("text").toString().toStdString(), c.status);
  ASSERT_NE(named("core_status_text"), nullptr);
  EXPECT_EQ(named("core_status_text")->property("text").toString().toStdString(), c.pill);
  ASSERT_NE(named("page_title"), nullptr);
  EXPECT_EQ(named("page_title")->property("text").toString().toStdString(), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Navigation,
    ::testing::Values(
        NavigationCase{"running_zh",
                       {"main-window.snapshot", "main-window.zh.snapshot"},
                       "连接",
                       "已连接",
                       "● 内核运行中",
                       "连接",
                       "12"},
        NavigationCase{"running_en",
                       {"main-window.snapshot", "main-window.en.snapshot"},
                       "Connections",
                       "Connected",
                       "● Core running",
                       "Connections",
                       "12"},
        NavigationCase{"core_stopped_zh",
                       {"core-stopped.snapshot"},
                       "首页",
                       "内核未启动",
                       "● 内核未启动",
                       "首页",
                       "0"},
        NavigationCase{
            "starting_en", {"english.snapshot"}, "Home", "Core stopped", "● Starting", "Home", "0"},
        NavigationCase{"proxy_off_settings_en",
                       {"proxy-off.snapshot", "english.snapshot"},
                       "Settings",
                       "Proxy off",
                       "● Core running",
                       "Settings",
                       "0"},
        NavigationCase{"unknown_page_zh",
                       {"unknown-page.snapshot"},
                       "",
                       "内核未启动",
                       "● 内核未启动",
                       "",
                       "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what the user's clicks send --------------------------------------------

TEST_F(MainWindowSession, EveryEntrySendsItsPage) {
  show({"main-window.snapshot", "main-window.zh.snapshot"});
  const char* titles[] = {"首页", "代理",     "订阅",    "连接",   "规则",
                          "日志", "网络诊断", "IP 检测", "A÷检测", "设置"};
  for (int page = 0; page < 10; ++page) {
    SCOPED_TRACE(titles[page]);
    click(std::string("nav:") + titles[page]);
    const auto action = sent_action();
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->code, UiAction::navigate_page);
    EXPECT_EQ(action->id, std::to_string(page));
    EXPECT_EQ(action->value, "");
  }
  // The page shown is the host's answer, not the click.
  EXPECT_EQ(app_state().property("current_page").toInt(), 3);
}

TEST_F(MainWindowSession, EntriesAreInertUnderADialog) {
  show({"main-window.snapshot", "main-window.zh.snapshot"}, [](auto& s) { s.dialog_kind = 1; });
  click("nav:代理");
  click("nav:设置");
  EXPECT_TRUE(pending_actions().empty());
}

TEST_F(MainWindowSession, AnOpenDocumentLeavesThroughItsPageRequest) {
  show({"main-window.snapshot", "main-window.zh.snapshot"});
  QObject* document = yaml_document_global(*window);
  document->setProperty("view_mode", 2);
  click("nav:连接");  // the page already shown: nothing
  EXPECT_TRUE(pending_actions().empty());
  EXPECT_EQ(document->property("view_mode").toInt(), 2);

  click("nav:日志");  // another page: the view closes and the page is asked for
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::navigate_page);
  EXPECT_EQ(action->id, "5");
  EXPECT_EQ(document->property("view_mode").toInt(), 0);
}

struct HeaderActionCase {
  const char* name;
  int page;
  const char* element;
  int code;
  const char* id;
  std::function<void(protocol::ContractSnapshot&)> adjust = nullptr;
};

void PrintTo(const HeaderActionCase& c, std::ostream* out) {
  *out << c.name;
}

class HeaderActions : public MainWindowSession,
                      public ::testing::WithParamInterface<HeaderActionCase> {};

TEST_P(HeaderActions, SendTheirActions) {
  const auto& c = GetParam();
  show({"main-window.snapshot", "main-window.en.snapshot"}, [&](auto& s) {
    s.current_page = c.page;
    s.update_offer_present = false;
    if (c.adjust) c.adjust(s);
  });
  click(c.element);
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(static_cast<int>(action->code), c.code);
  EXPECT_EQ(action->id, c.id);
  EXPECT_EQ(action->value, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HeaderActions,
    ::testing::Values(HeaderActionCase{"open_folder", 2, "button:Open folder", 22, ""},
                      HeaderActionCase{"close_all", 3, "button:Close all", 17, ""},
                      HeaderActionCase{"export_logs", 5, "button:Export", 61, ""},
                      HeaderActionCase{"clear_logs", 5, "button:Clear", 60, ""},
                      HeaderActionCase{"check_all", 7, "button:Check all", 70, ""},
                      HeaderActionCase{"check_again", 7, "button:Check again", 70, "",
                                       [](auto& s) { s.detection_started = true; }},
                      HeaderActionCase{"cancel_check", 7, "button:Cancel", 71, "",
                                       [](auto& s) { s.detection_running = true; }},
                      HeaderActionCase{"export_report", 8, "button:Export report", 92, ""},
                      HeaderActionCase{"collect_samples", 8, "button:Collect samples", 88,
                                       "supplement"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowSession, UnavailableHeaderActionsAreDimmedAndInert) {
  show({"main-window.snapshot", "main-window.en.snapshot"}, [](auto& s) {
    s.claude_protection_on = true;  // "Close all" is among the locked actions
  });
  ASSERT_TRUE(element_reported("button:Close all"));
  click("button:Close all");
  EXPECT_TRUE(pending_actions().empty());
  int close_all = 0;
  for (QQuickItem* button : items_of("HeaderActionButton")) {
    if (button->property("text").toString() == QStringLiteral("Close all")) {
      ++close_all;
      EXPECT_DOUBLE_EQ(button->opacity(), 0.5);
      EXPECT_FALSE(button->isEnabled());
    }
  }
  EXPECT_EQ(close_all, 1);
}

// ---- the notices under the page header -----------------------------------------

TEST_F(MainWindowSession, NoticesAppearAndTheirButtonsSendTheirActions) {
  show({"main-window.snapshot", "notices.zh.snapshot"}, [](auto& s) { s.current_page = 0; });
  EXPECT_EQ(items_of("ProtectionBanner").size(), 1u);
  EXPECT_EQ(items_of("ProtectionLockNotice").size(), 1u);
  EXPECT_EQ(items_of("TunRouteWarningCard").size(), 1u);
  EXPECT_EQ(items_of("UpdateCard").size(), 1u);
  EXPECT_EQ(items_of("ProgressTrack").size(), 1u) << "the download's progress";

  const std::string warning =
      "检测到流量经过外部 TUN，本程序的“关闭代理”无法关闭它; utun3 (openvpn)";
  struct Expected {
    const char* element;
    UiAction code;
    std::string id;
  };
  const Expected expected[] = {
      {"button:关闭保护", UiAction::set_claude_protection, "false"},
      {"button:导出诊断", UiAction::export_diagnostics, warning},
      {"button:新建 Issue", UiAction::open_issue, warning},
      {"button:取消", UiAction::cancel_update_download, ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.element);
    click(e.element);
    const auto action = sent_action();
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->code, e.code);
    EXPECT_EQ(action->id, e.id);
  }
  // The banner and the header's chip lead to the Claude check page.
  click_item(only("ProtectionBanner"));
  auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::navigate_page);
  EXPECT_EQ(action->id, "8");
  click_item(only("ProtectionChip"));
  action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->id, "8");

  // The notices go with their conditions.
  show({"main-window.snapshot", "main-window.zh.snapshot"});
  EXPECT_TRUE(items_of("ProtectionBanner").empty());
  EXPECT_TRUE(items_of("ProtectionLockNotice").empty());
  EXPECT_TRUE(items_of("TunRouteWarningCard").empty());
  EXPECT_TRUE(items_of("ProtectionChip").empty());
  ASSERT_EQ(items_of("UpdateCard").size(), 1u);
  click("button:下载安装");
  action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::download_and_install_update);
}

TEST_F(MainWindowSession, AFoundUpdateWaitsWhileProtectionIsOnButARunningOneShows) {
  show({"main-window.snapshot"}, [](auto& s) { s.claude_protection_on = true; });
  EXPECT_TRUE(items_of("UpdateCard").empty());
  show({"main-window.snapshot"}, [](auto& s) {
    s.claude_protection_on = true;
    s.update_state_flag = true;
  });
  EXPECT_EQ(items_of("UpdateCard").size(), 1u);
}

// ---- the power button and Escape -------------------------------------------------

struct PowerCase {
  const char* name;
  bool core_running;
  std::int32_t proxy_mode;
  UiAction code;
  const char* id;
};

void PrintTo(const PowerCase& c, std::ostream* out) {
  *out << c.name;
}

class PowerButton : public MainWindowSession, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerButton, SwitchesTheProxy) {
  const auto& c = GetParam();
  show({"main-window.snapshot"}, [&](auto& s) {
    s.core_running = c.core_running;
    s.proxy_mode_index = c.proxy_mode;
  });
  click_item(only("PowerButton"));
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, c.code);
  EXPECT_EQ(action->id, c.id);
}

INSTANTIATE_TEST_SUITE_P(
    States, PowerButton,
    ::testing::Values(PowerCase{"running", true, 0, UiAction::start_core, ""},
                      PowerCase{"stopped_proxy_off", false, 2, UiAction::choose_proxy_mode, "0"},
                      PowerCase{"stopped_tun", false, 1, UiAction::choose_proxy_mode, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowSession, PowerButtonIsInertWhileTheHostIsBusy) {
  show({"main-window.snapshot"}, [](auto& s) { s.backend_busy = true; });
  QQuickItem* button = only("PowerButton");
  ASSERT_NE(button, nullptr);
  EXPECT_DOUBLE_EQ(button->opacity(), 0.45);
  click_item(button);
  EXPECT_TRUE(pending_actions().empty());
}

TEST_F(MainWindowSession, EscapeDismissesANoticeOrClearsTheFocusRequest) {
  show({"main-window.snapshot"}, [](auto& s) { s.notice_text = "已保存"; });
  QTest::keyClick(window->handle(), Qt::Key_Escape);
  auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::dismiss_notice);

  show({"main-window.snapshot"});
  QTest::keyClick(window->handle(), Qt::Key_Escape);
  action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::clear_focus_request);
}

// ---- layout rules ------------------------------------------------------------------

TEST_F(MainWindowSession, NarrowWindowsCollapseTheSidebar) {
  show({"main-window.snapshot"});
  QQuickWindow* w = window->handle();
  w->resize(879, 600);
  ASSERT_TRUE(pump_until([&] { return root_property("sidebar_width").toDouble() == 60.0; }));
  EXPECT_TRUE(root_property("sidebar_collapsed").toBool());
  EXPECT_TRUE(items_of("SidebarStatusText").empty()) << "collapsed, only icons remain";
  w->resize(880, 600);
  ASSERT_TRUE(pump_until([&] { return root_property("sidebar_width").toDouble() == 216.0; }));

  click("sidebar-toggle");
  ASSERT_TRUE(pump_until([&] { return root_property("sidebar_width").toDouble() == 60.0; }));
  EXPECT_TRUE(root_property("sidebar_collapsed_by_user").toBool());
}

TEST_F(MainWindowSession, SettingsTabsAskForTheirSection) {
  show({"proxy-off.snapshot"});
  window->handle()->resize(1200, 700);
  click("settings-section:2");
  EXPECT_TRUE(pump_until([&] { return root_property("settings_section_request").toInt() == 2; }));
  EXPECT_TRUE(pending_actions().empty()) << "the tabs do not talk to the host";

  // With the protection status in the header they need more room.
  window->handle()->resize(900, 700);
  show({"proxy-off.snapshot"}, [](auto& s) { s.protection_notice_tone = 1; });
  EXPECT_TRUE(items_of("SettingsSectionTabs").empty());
}

// ---- art mode ------------------------------------------------------------------------

// ---- the seasonal greeting ---------------------------------------------------------

TEST_F(MainWindowSession, TheGreetingShowsOnceOverTheSeasonalPackAndSendsTheAnswer) {
  motion_global(*window)->set_animations_enabled(false);
  show({"main-window.snapshot", "main-window.zh.snapshot"},
       [](auto& s) { s.update_offer_present = false; });
  QObject* theme = theme_global(*window);
  apply_test_pack(*theme);  // the user's own pack: never
  QCoreApplication::processEvents();
  EXPECT_TRUE(items_of("SeasonalGreeting").empty());

  theme->setProperty("pack_loaded", false);
  ASSERT_TRUE(pump_until([&] { return items_of("SeasonalGreeting").size() == 1; }));
  const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(window->handle()->grabWindow().save(
      QString::fromStdString((dir / "main-window-greeting.png").string())));
  click("seasonal-greeting-opt-out");
  click("seasonal-greeting-website");
  auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(static_cast<int>(action->code), 140);
  EXPECT_EQ(action->id, "true");
  action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(static_cast<int>(action->code), 141);
  EXPECT_TRUE(pump_until([&] { return items_of("SeasonalGreeting").empty(); }));

  // Answered once, it stays closed for the rest of the run.
  theme->setProperty("art_active", false);
  theme->setProperty("art_active", true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(items_of("SeasonalGreeting").empty());
  theme->setProperty("art_active", false);
}

TEST_F(MainWindowSession, ArtModeAddsThePacksDecorations) {
  // Without transitions, so that the picture below shows the final colours.
  motion_global(*window)->set_animations_enabled(false);
  window->handle()->resize(1000, 760);
  show({"main-window.snapshot", "main-window.zh.snapshot"}, [](auto& s) { s.current_page = 1; });
  EXPECT_TRUE(items_of("StarMark").empty()) << "no decorations without a pack";
  EXPECT_TRUE(items_of("LandscapeBackdrop").empty());

  apply_test_pack(*theme_global(*window));
  ASSERT_TRUE(pump_until([&] { return !items_of("LandscapeBackdrop").empty(); }))
      << "the sidebar artwork from a height of 735";
  EXPECT_EQ(items_of("LandscapeBanner").size(), 1u) << "the band on the proxies page";
  EXPECT_EQ(items_of("StarMark").size(), 1u) << "the star of the selected entry";
  EXPECT_FALSE(window->handle()->icon().isNull());

  const QImage picture = window->handle()->grabWindow();
  const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(picture.save(QString::fromStdString((dir / "main-window-art.png").string())));

  // Lower than 735, the sidebar artwork goes; the other decorations stay.
  window->handle()->resize(1000, 734);
  ASSERT_TRUE(pump_until([&] { return items_of("LandscapeBackdrop").empty(); }));
  EXPECT_EQ(items_of("StarMark").size(), 1u);

  QObject* theme = theme_global(*window);
  theme->setProperty("art_active", false);
  EXPECT_TRUE(pump_until(
      [&] { return items_of("StarMark").empty() && items_of("LandscapeBanner").empty(); }));
}

}  // namespace
}  // namespace vantrell::ui::testing
