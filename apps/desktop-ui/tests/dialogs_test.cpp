// The dialog layer, the notification layer and the dialogs' text field in
// the main window of the in-process UI (offscreen), from snapshot fixtures:
// what a confirmation, the rule row menu, the connection details and a
// notice send with their codes and ids, where the keyboard focus goes, the
// card's size rules, the notice's countdown, and what the text field
// reports for typing, input-method composition, pasting and Return.

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main_window_session.hpp"

namespace vantrell::ui::testing {
namespace {

using protocol::UiAction;

class DialogSession : public MainWindowSession {
 protected:
  void SetUp() override {
    MainWindowSession::SetUp();
    // The states below are the final ones: no fades between them.
    motion_global(*window)->set_animations_enabled(false);
  }

  QQuickItem* focus_item() { return window->handle()->activeFocusItem(); }

  static bool inside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (; item != nullptr; item = item->parentItem())
      if (item == ancestor) return true;
    return false;
  }

  // The one item of `type` whose `text` is `text`.
  QQuickItem* with_text(const char* type, const QString& text) {
    QQuickItem* found = nullptr;
    for (QQuickItem* item : items_of(type)) {
      if (item->property("text").toString() == text) {
        EXPECT_EQ(found, nullptr) << "two " << type << " read " << text.toStdString();
        found = item;
      }
    }
    EXPECT_NE(found, nullptr) << "no " << type << " reads " << text.toStdString();
    return found;
  }

  std::size_t count_with_text(const char* type, const QString& text) {
    const auto found = items_of(type);
    return static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [&](QQuickItem* i) {
      return i->property("text").toString() == text;
    }));
  }

  void expect_sent(UiAction code, const std::string& id = "", const std::string& value = "") {
    const auto action = sent_action();
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->code, code);
    EXPECT_EQ(action->id, id);
    EXPECT_EQ(action->value, value);
  }

  // One key press and what it sets off on the event loop.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window->handle(), key, modifiers);
    QCoreApplication::processEvents();
  }
  void type(const char* text) {
    for (; *text != '\0'; ++text)
      QTest::keyClick(window->handle(), *text);
  }

  QQuickItem* layer() { return items_of("DialogLayer").empty() ? nullptr : only("DialogLayer"); }

  std::size_t visible_items(const char* type) {
    const auto found = items_of(type);
    return static_cast<std::size_t>(
        std::count_if(found.begin(), found.end(), [](QQuickItem* i) { return i->isVisible(); }));
  }
};

// ---- a confirmation: accepted and dismissed ---------------------------------

struct ConfirmCase {
  const char* name;
  const char* texts;    // the host's texts in one language
  const char* element;  // the element the user clicks, or
  Qt::Key key;          // the key the user presses
  UiAction code;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) {
  *out << c.name;
}

class Confirmation : public DialogSession, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmation, SendsTheAnswerOnceAndLeavesTheDecisionToTheHost) {
  const auto& c = GetParam();
  show({"main-window.snapshot", "main-window.zh.snapshot", c.texts});
  ASSERT_NE(layer(), nullptr);
  if (c.element != nullptr)
    click(c.element);
  else
    key(c.key);
  expect_sent(c.code);
  EXPECT_TRUE(pending_actions().empty()) << "one answer, one action";
  EXPECT_NE(layer(), nullptr) << "the dialog stays until the host closes it";

  // The host closes it: the layer goes, and with it its keys.
  show({"main-window.snapshot", "main-window.zh.snapshot"});
  EXPECT_TRUE(pump_until([&] { return items_of("DialogLayer").empty(); }));
  key(Qt::Key_Return);
  for (const auto& action : pending_actions())
    EXPECT_NE(action.code, UiAction::confirm_top_dialog);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Confirmation,
    ::testing::Values(ConfirmCase{"click_confirm_zh", "dialog-confirm.zh.snapshot",
                                  "button:删除订阅", Qt::Key_unknown, UiAction::confirm_top_dialog},
                      ConfirmCase{"click_dismiss_zh", "dialog-confirm.zh.snapshot",
                                  "dialog-dismiss", Qt::Key_unknown, UiAction::cancel_top_dialog},
                      ConfirmCase{"click_confirm_en", "dialog-confirm.en.snapshot",
                                  "button:Delete subscription", Qt::Key_unknown,
                                  UiAction::confirm_top_dialog},
                      ConfirmCase{"return_accepts", "dialog-confirm.zh.snapshot", nullptr,
                                  Qt::Key_Return, UiAction::confirm_top_dialog},
                      ConfirmCase{"enter_accepts", "dialog-confirm.zh.snapshot", nullptr,
                                  Qt::Key_Enter, UiAction::confirm_top_dialog},
                      ConfirmCase{"escape_dismisses", "dialog-confirm.zh.snapshot", nullptr,
                                  Qt::Key_Escape, UiAction::cancel_top_dialog}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogSession, AConfirmationShowsItsTextsAndButtonsByTheHostsFlags) {
  show({"main-window.snapshot", "main-window.zh.snapshot", "dialog-confirm.zh.snapshot"});
  EXPECT_EQ(named("dialog_title")->property("text").toString(), QStringLiteral("删除订阅？"));
  EXPECT_EQ(named("dialog_message")->property("text").toString(),
            QStringLiteral("将删除订阅“机场 A”及其本地配置文件，此操作无法撤销。"));
  EXPECT_EQ(named("dialog_close_button")->property("text").toString(), QStringLiteral("取消"));
  QQuickItem* confirm = with_text("DialogActionButton", QStringLiteral("删除订阅"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->property("style").toString(), QStringLiteral("danger"));

  // Not confirmable yet (a reading countdown): dimmed, and neither a click
  // nor Return sends anything; Escape still cancels.
  show({"main-window.snapshot", "main-window.zh.snapshot", "dialog-confirm.zh.snapshot"},
       [](auto& s) { s.dialog_confirm_enabled = false; });
  confirm = with_text("DialogActionButton", QStringLiteral("删除订阅"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_DOUBLE_EQ(confirm->opacity(), 0.5);
  click("button:删除订阅");
  key(Qt::Key_Return);
  EXPECT_TRUE(pending_actions().empty());
  key(Qt::Key_Escape);
  expect_sent(UiAction::cancel_top_dialog);

  // A message dialog without an action: "Close" and no action button.
  show({"main-window.snapshot", "main-window.zh.snapshot", "dialog-confirm.zh.snapshot"},
       [](auto& s) { s.dialog_confirm_label = protocol::SharedString(); });
  EXPECT_EQ(named("dialog_close_button")->property("text").toString(), QStringLiteral("关闭"));
  EXPECT_TRUE(items_of("DialogActionButton").empty());
}

TEST_F(DialogSession, TheKeyboardFocusMovesIntoTheDialogStaysThereAndComesBack) {
  show({"main-window.snapshot", "main-window.zh.snapshot"});
  key(Qt::Key_Tab);
  QQuickItem* before = focus_item();
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(items_of("DialogLayer").empty());

  show({"main-window.snapshot", "main-window.zh.snapshot", "dialog-confirm.zh.snapshot"});
  QQuickItem* holder = named("dialog_focus_holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(inside(focus_item(), holder)) << "keys no longer reach the page";

  // Tab goes through the card's buttons and comes back round; Backtab from
  // the first element goes to the last.
  QQuickItem* close = named("dialog_close_button");
  QQuickItem* confirm = with_text("DialogActionButton", QStringLiteral("删除订阅"));
  key(Qt::Key_Tab);
  EXPECT_TRUE(inside(focus_item(), close));
  key(Qt::Key_Tab);
  EXPECT_TRUE(inside(focus_item(), confirm));
  key(Qt::Key_Tab);
  EXPECT_TRUE(inside(focus_item(), holder));
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(inside(focus_item(), confirm));

  // Space on the focused confirm button accepts, as a click would.
  key(Qt::Key_Space);
  expect_sent(UiAction::confirm_top_dialog);

  show({"main-window.snapshot", "main-window.zh.snapshot"});
  EXPECT_TRUE(pump_until([&] { return focus_item() == before; }))
      << "the focus is back where it was";
}

TEST_F(DialogSession, TheCardFollowsTheWindowAndTheKind) {
  window->set_minimum_size(0, 0);
  struct Case {
    std::int32_t kind;
    int window_width;
    std::int32_t text_scale;
    double width;
  };
  const Case cases[] = {{1, 500, 100, 452},   {1, 1200, 100, 600},  {11, 1200, 100, 700},
                        {13, 1200, 100, 700}, {15, 1200, 100, 360}, {15, 1200, 150, 540},
                        {10, 500, 150, 452}};
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " at " + std::to_string(c.window_width));
    window->handle()->resize(c.window_width, 640);
    show({"main-window.snapshot", "connection-details.zh.snapshot"}, [&](auto& s) {
      s.dialog_kind = c.kind;
      s.text_scale_percent = c.text_scale;
    });
    ASSERT_TRUE(pump_until([&] { return window->handle()->width() == c.window_width; }));
    QQuickItem* card = named("dialog_card");
    ASSERT_NE(card, nullptr);
    EXPECT_DOUBLE_EQ(card->width(), c.width);
    const bool side_panel = c.kind == 10 || c.kind == 15;
    EXPECT_DOUBLE_EQ(card->property("radius").toDouble(), side_panel ? 0.0 : 18.0);
    EXPECT_DOUBLE_EQ(card->y(), side_panel ? 44.0 : (640.0 - card->height()) / 2);
  }
}

TEST_F(DialogSession, ALongBodyScrollsInsideTheCardAndStaysInRange) {
  window->set_minimum_size(0, 0);
  window->handle()->resize(900, 360);
  const auto with_message = [](const std::string& first) {
    std::string text = first;
    for (int line = 2; line <= 40; ++line)
      text += "\n第 " + std::to_string(line) + " 行";
    return [text](protocol::ContractSnapshot& s) { s.dialog_body = protocol::SharedString(text); };
  };
  show({"main-window.snapshot", "main-window.zh.snapshot", "dialog-confirm.zh.snapshot"},
       with_message("第 1 行"));
  ASSERT_TRUE(pump_until([&] { return window->handle()->height() == 360; }));
  QQuickItem* card = named("dialog_card");
  ASSERT_NE(card, nullptr);
  EXPECT_DOUBLE_EQ(card->height(), 360.0 - 48) << "no higher than the window allows";
  const double lowest = layer()->property("min_scroll_y").toDouble();
  ASSERT_LT(lowest, 0.0) << "the message is longer than the card";

  // An offset beyond the content (a restored view state) is pulled back.
  app_state().setProperty("scroll_offset_12", -100000.0);
  EXPECT_DOUBLE_EQ(app_state().property("scroll_offset_12").toDouble(), lowest);
  EXPECT_DOUBLE_EQ(layer()->property("scroll_offset").toDouble(), lowest);

  // Another message starts at its top.
  show({"main-window.snapshot", "main-window.zh.snapshot", "dialog-confirm.zh.snapshot"},
       with_message("另一条消息"));
  EXPECT_DOUBLE_EQ(app_state().property("scroll_offset_12").toDouble(), 0.0);
  EXPECT_DOUBLE_EQ(layer()->property("scroll_offset").toDouble(), 0.0);
}

TEST_F(DialogSession, AProblemMessageComesWithTheDiagnosticsButtons) {
  const std::string problem = "插入位置应为 1-12 之间的整数";
  show({"main-window.snapshot", "main-window.zh.snapshot"}, [&](auto& s) {
    s.dialog_kind = 5;
    s.dialog_title = protocol::SharedString("移动到指定位置");
    s.dialog_confirm_label = protocol::SharedString("移动");
    s.dialog_confirm_enabled = true;
    s.dialog_error = protocol::SharedString(problem);
  });
  ASSERT_EQ(items_of("DiagnosticsHint").size(), 1u);
  click("button:导出诊断");
  expect_sent(UiAction::export_diagnostics, problem);
  click("button:新建 Issue");
  expect_sent(UiAction::open_issue, problem);
}

TEST_F(DialogSession, TheSubjectLineIsLedByTheFlagOfItsRegion) {
  const auto subject = [&](bool flag) {
    show({"main-window.snapshot", "main-window.zh.snapshot"}, [&](auto& s) {
      s.dialog_kind = 11;
      s.dialog_title = protocol::SharedString("ChatGPT");
      s.dialog_value = protocol::SharedString("可用");
      s.dialog_value_extra = protocol::SharedString("jp");
      s.dialog_value_extra_present = flag;
    });
    return only("DialogSubjectRow");
  };
  QQuickItem* row = subject(true);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("glyph").toString(), QString::fromUtf8("🇯🇵"));
  EXPECT_DOUBLE_EQ(row->property("text_x").toDouble(), 32.0);
  EXPECT_GE(row->height(), 24.0);
  row = subject(false);
  ASSERT_NE(row, nullptr);
  EXPECT_DOUBLE_EQ(row->property("text_x").toDouble(), 0.0);
}

// ---- the rule row menu -----------------------------------------------------------

struct MenuCase {
  const char* name;
  const char* language;  // the host's texts of the main window in one language
  const char* texts;
  std::vector<std::string> entries;  // top to bottom, left to right
  std::string rule;
};

void PrintTo(const MenuCase& c, std::ostream* out) {
  *out << c.name;
}

class RowMenu : public DialogSession, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(RowMenu, ListsItsEntriesInOrderAndSendsTheirActions) {
  const auto& c = GetParam();
  show({"main-window.snapshot", c.language, c.texts});
  QQuickItem* menu = only("RowContextMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(items_of("DividerLine").size(), 1u);
  EXPECT_FALSE(inside(focus_item(), layer())) << "a side panel leaves the keyboard with the page";

  // Reading order: by rows from the top, then from the left.
  std::vector<std::pair<std::pair<double, double>, std::string>> placed;
  for (const auto& id : c.entries) {
    ASSERT_TRUE(element_reported(id)) << id;
    placed.push_back({{elements[id][1], elements[id][0]}, id});
  }
  std::sort(placed.begin(), placed.end());
  std::vector<std::string> order;
  for (const auto& p : placed)
    order.push_back(p.second);
  EXPECT_EQ(order, c.entries);

  const UiAction codes[] = {UiAction::edit_rule, UiAction::toggle_rule_enabled,
                            UiAction::delete_rule, UiAction::open_move_rule_prompt,
                            UiAction::restore_subscription_rule_order};
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    SCOPED_TRACE(c.entries[i]);
    click(c.entries[i]);
    expect_sent(codes[i]);
  }

  // The copy button copies the rule's text; the host's answer confirms it.
  click("dialog-copy");
  const auto copy = sent_action();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->code, UiAction::copy_log_line);
  EXPECT_EQ(copy->id, c.rule);
  show({"main-window.snapshot", c.language, c.texts},
       [&](auto& s) { s.copy_serial = static_cast<std::int32_t>(copy->serial); });
  QQuickItem* copy_button = nullptr;
  for (QQuickItem* button : items_of("DialogActionButton"))
    if (button->property("element_id").toString() == QStringLiteral("dialog-copy"))
      copy_button = button;
  ASSERT_NE(copy_button, nullptr);
  EXPECT_TRUE(copy_button->property("copied").toBool());
  EXPECT_TRUE(pump_until([&] { return !copy_button->property("copied").toBool(); }))
      << "the confirmation is short";
}

INSTANTIATE_TEST_SUITE_P(
    Languages, RowMenu,
    ::testing::Values(MenuCase{"zh",
                               "main-window.zh.snapshot",
                               "rule-menu.zh.snapshot",
                               {"button:编辑", "button:停用", "button:删除",
                                "button:跨页移动到位置…", "button:恢复订阅顺序"},
                               "DOMAIN-SUFFIX,claude.ai,🇯🇵 东京 01"},
                      MenuCase{"en",
                               "main-window.en.snapshot",
                               "rule-menu.en.snapshot",
                               {"button:Edit", "button:Disable", "button:Delete",
                                "button:Move to position…", "button:Restore subscription order"},
                               "DOMAIN-SUFFIX,claude.ai,🇯🇵 Tokyo 01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogSession, RowMenuWithoutEditableRulesKeepsOnlyItsTitleAndDimmedButtons) {
  show({"main-window.snapshot", "rule-menu.zh.snapshot"},
       [](auto& s) { s.rule_policy_choices.write().rows().clear(); });
  EXPECT_TRUE(items_of("DividerLine").empty());
  EXPECT_EQ(count_with_text("ActionButton", QStringLiteral("跨页移动到位置…")), 0u);
  EXPECT_EQ(count_with_text("ActionButton", QStringLiteral("恢复订阅顺序")), 0u);
  QQuickItem* edit = with_text("ActionButton", QStringLiteral("编辑"));
  ASSERT_NE(edit, nullptr);
  EXPECT_DOUBLE_EQ(edit->opacity(), 0.5);
  click("button:编辑");
  click("button:删除");
  EXPECT_TRUE(pending_actions().empty());

  // A disabled rule offers "Enable" in its place.
  show({"main-window.snapshot", "rule-menu.zh.snapshot"},
       [](auto& s) { s.rule_editor_enabled = false; });
  click("button:启用");
  expect_sent(UiAction::toggle_rule_enabled);
}

TEST_F(DialogSession, ConnectionDetailsListTheRowsAndCloseTheConnection) {
  show({"main-window.snapshot", "main-window.zh.snapshot", "connection-details.zh.snapshot"});
  QQuickItem* list = only("DetailRowsList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(visible_items("DividerLine"), 5u) << "one under every row but the last";
  EXPECT_DOUBLE_EQ(list->property("label_width").toDouble(), 90.0) << "a quarter of 360";

  // The three footer buttons share one width.
  for (const char* id : {"dialog-copy", "dialog-close-connection", "dialog-dismiss"})
    ASSERT_TRUE(element_reported(id)) << id;
  EXPECT_EQ(elements["dialog-copy"][2], elements["dialog-dismiss"][2]);
  EXPECT_EQ(elements["dialog-close-connection"][2], elements["dialog-dismiss"][2]);

  click("dialog-close-connection");
  expect_sent(UiAction::request_close_connection, "5f0c2a9e-7d41-4c1b-9a63-2b8e1f4d7c05");
  click("dialog-dismiss");
  expect_sent(UiAction::cancel_top_dialog);

  // Without rows there is nothing to copy or close.
  show({"main-window.snapshot", "main-window.zh.snapshot", "connection-details.zh.snapshot"},
       [](auto& s) { s.dialog_detail_rows.write().rows().clear(); });
  click("dialog-copy");
  click("dialog-close-connection");
  EXPECT_TRUE(pending_actions().empty());
}

// ---- the notification layer -----------------------------------------------------

TEST_F(DialogSession, ABlockingNoticeOffersItsActionsAndTakesEscape) {
  show({"main-window.snapshot", "main-window.zh.snapshot", "notice-blocking.zh.snapshot"});
  const std::string text =
      "内核启动失败：端口 7890 "
      "已被其他程序占用。请关闭占用该端口的程序后重试，或在设置中更换混合端口。";
  ASSERT_EQ(items_of("NoticeScrim").size(), 1u);
  EXPECT_EQ(with_text("StrongText", QStringLiteral("需要处理"))->property("font_size").toDouble(),
            18.0);

  const std::vector<std::string> buttons = {"button:导出诊断", "button:新建 Issue",
                                            "button:重试启动", "button:关闭"};
  double left = -1;
  for (const auto& id : buttons) {
    ASSERT_TRUE(element_reported(id)) << id;
    EXPECT_GT(elements[id][0], left) << id << " stands right of the one before";
    left = elements[id][0];
  }
  click("button:导出诊断");
  expect_sent(UiAction::export_diagnostics, text);
  click("button:新建 Issue");
  expect_sent(UiAction::open_issue, text);
  click("button:重试启动");
  expect_sent(UiAction::start_core);
  click("button:关闭");
  expect_sent(UiAction::dismiss_notice);
  click("notice-message");
  expect_sent(UiAction::dismiss_notice);

  // The card's margin and the page under the scrim do nothing.
  QQuickItem* card = named("notice_card");
  ASSERT_NE(card, nullptr);
  const QPointF corner = card->mapToScene(QPointF(card->width() - 6, 6));
  QTest::mouseClick(window->handle(), Qt::LeftButton, {}, corner.toPoint());
  QTest::mouseClick(window->handle(), Qt::LeftButton, {}, QPoint(100, 300));
  EXPECT_TRUE(pending_actions().empty());

  key(Qt::Key_Escape);
  expect_sent(UiAction::dismiss_notice);
}

TEST_F(DialogSession, TheDisableProxyButtonFollowsANodeFailureWhileTheProxyIsOn) {
  const auto shown = [&](std::int32_t proxy_mode) {
    show({"main-window.snapshot", "main-window.zh.snapshot", "notice-blocking.zh.snapshot"},
         [&](auto& s) {
           s.notice_is_latency_test = true;
           s.proxy_mode_index = proxy_mode;
         });
    return count_with_text("ActionButton", QStringLiteral("关闭代理")) == 1;
  };
  ASSERT_TRUE(shown(1));
  ASSERT_TRUE(element_reported("button:关闭代理"));
  EXPECT_LT(elements["button:新建 Issue"][0], elements["button:关闭代理"][0]);
  EXPECT_LT(elements["button:关闭代理"][0], elements["button:重试启动"][0]);
  click("button:关闭代理");
  expect_sent(UiAction::choose_proxy_mode, "2");
  EXPECT_FALSE(shown(2)) << "the proxy is already off";
}

TEST_F(DialogSession, AToastIsDismissedByAClickAnywhere) {
  show({"main-window.snapshot", "main-window.en.snapshot", "notice-toast.en.snapshot"});
  EXPECT_TRUE(items_of("NoticeScrim").empty());
  EXPECT_TRUE(items_of("NoticeActionHeader").empty());
  QQuickItem* card = named("notice_card");
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(window->handle(), Qt::LeftButton, {},
                    card->mapToScene(QPointF(card->width() - 5, 5)).toPoint());
  expect_sent(UiAction::dismiss_notice);
  click("notice-message");
  expect_sent(UiAction::dismiss_notice);
  // Escape dismisses it too, also under an open dialog (it lies on top).
  show({"main-window.snapshot", "main-window.en.snapshot", "notice-toast.en.snapshot",
        "dialog-confirm.en.snapshot"});
  key(Qt::Key_Escape);
  expect_sent(UiAction::dismiss_notice);
}

TEST_F(DialogSession, TheCountdownRunsOutAndNothingElseHappens) {
  show({"main-window.snapshot", "main-window.zh.snapshot", "notice-blocking.zh.snapshot"});
  QQuickItem* bar = only("NoticeCountdownBar");
  ASSERT_NE(bar, nullptr);
  const auto remaining = [&] { return bar->property("countdown_remaining").toDouble(); };
  const auto elapsed = [&] {
    return bar->property("clock_ms").toDouble() - bar->property("countdown_start").toDouble();
  };
  // Two seconds old: at most 60 % left, and the fill is what the clock says.
  EXPECT_GE(elapsed(), 2000.0);
  EXPECT_LE(remaining(), 0.6 + 1e-9);
  EXPECT_NEAR(remaining(), std::clamp(1.0 - elapsed() / 5000.0, 0.0, 1.0), 1e-9);

  ASSERT_TRUE(pump_until([&] { return remaining() == 0.0; })) << "empty five seconds after";
  EXPECT_EQ(items_of("NotificationLayer").size(), 1u) << "the notice stays";
  EXPECT_TRUE(pending_actions().empty()) << "running out sends nothing";

  // A new notice refills the bar from its own age.
  const double clock_before = bar->property("clock_ms").toDouble();
  show({"main-window.snapshot", "main-window.zh.snapshot", "notice-blocking.zh.snapshot"},
       [](auto& s) {
         s.notice_serial = 4;
         s.notice_age_seconds = 0.0f;
       });
  bar = only("NoticeCountdownBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_GE(bar->property("countdown_start").toDouble(), clock_before - 1.0);

  // Older than five seconds: empty at once.
  show({"main-window.snapshot", "main-window.zh.snapshot", "notice-blocking.zh.snapshot"},
       [](auto& s) { s.notice_age_seconds = 7.5f; });
  EXPECT_EQ(only("NoticeCountdownBar")->property("countdown_remaining").toDouble(), 0.0);
}

// ---- the text field --------------------------------------------------------------

// A text field as the body of the rule editor's card (the slot other
// features fill), focused by the host's focus request.
class TextFieldSession : public DialogSession {
 protected:
  void SetUp() override {
    DialogSession::SetUp();
    // The engine owns the component; the body it makes lives in the layer.
    body = new QQmlComponent(&window->engine(), &window->engine());
    body->setData(
        "import QtQuick\nimport Vantrell.Widgets\n"
        "TextField { state_property: \"rule_editor_policy\"; element_id: \"field:rule-payload\";"
        " focus_name: \"rule-payload\"; edit_code: 54; dialog_width: 600 }",
        QUrl());
    ASSERT_TRUE(body->isReady()) << body->errorString().toStdString();
    show({"main-window.snapshot", "main-window.zh.snapshot"}, [](auto& s) {
      s.dialog_kind = 4;
      s.dialog_title = protocol::SharedString("添加规则");
      s.dialog_confirm_label = protocol::SharedString("保存到草稿");
      s.dialog_confirm_enabled = true;
    });
    ASSERT_NE(layer(), nullptr);
    layer()->setProperty("body_components",
                         QVariantMap{{QStringLiteral("4"), QVariant::fromValue<QObject*>(body)}});
    ASSERT_TRUE(pump_until([&] { return !items_of("TextField").empty(); }));
    field = only("TextField");
    send(window_command(protocol::window_command::FocusElement{"rule-payload"}));
    ASSERT_TRUE(pump_until([&] { return field->property("input_focused").toBool(); }));
  }
  QString text() { return app_state().property("rule_editor_policy").toString(); }
  void input_method(const QString& preedit, const QString& commit = {}) {
    QInputMethodEvent event(preedit, {});
    if (!commit.isNull()) event.setCommitString(commit);
    QCoreApplication::sendEvent(window->handle()->focusObject(), &event);
  }

  QQmlComponent* body = nullptr;
  QQuickItem* field = nullptr;
};

TEST_F(TextFieldSession, EveryEditSendsTheCompleteText) {
  type("ab");
  expect_sent(UiAction::set_rule_payload, "a");
  expect_sent(UiAction::set_rule_payload, "ab");
  key(Qt::Key_Backspace);
  key(Qt::Key_Backspace);
  expect_sent(UiAction::set_rule_payload, "a");
  expect_sent(UiAction::set_rule_payload, "");  // deleting the last character
  EXPECT_EQ(text(), QString());
}

TEST_F(TextFieldSession, ComposedTextIsSentOnlyWhenCommitted) {
  input_method(QStringLiteral("zhong"));
  input_method(QStringLiteral("zhongwen"));
  EXPECT_TRUE(pending_actions().empty()) << "composition is not a value";
  EXPECT_EQ(text(), QString());
  EXPECT_EQ(field->property("preedit_text").toString(), QStringLiteral("zhongwen"));
  input_method(QString(), QStringLiteral("中文"));
  expect_sent(UiAction::set_rule_payload, "中文");
  EXPECT_EQ(text(), QStringLiteral("中文"));
  EXPECT_TRUE(pending_actions().empty()) << "one commit, one action";
}

TEST_F(TextFieldSession, ALongPasteIsKeptWholeAndScrollsInsideTheField) {
  QString long_text;
  for (int i = 0; i < 10000; ++i)
    long_text += QStringLiteral("规则%1,").arg(i % 10);
  ASSERT_GT(long_text.size(), 32767) << "longer than the toolkit's own limit";
  QGuiApplication::clipboard()->setText(long_text);
  key(Qt::Key_V, Qt::ControlModifier);
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::set_rule_payload);
  EXPECT_EQ(QString::fromStdString(action->id), long_text);
  EXPECT_LT(field->property("scroll_x").toDouble(), 0.0) << "the caret stays in view";

  // Shortened from outside (the host's next text), the field scrolls back.
  app_state().setProperty("rule_editor_policy", QStringLiteral("DIRECT"));
  EXPECT_DOUBLE_EQ(field->property("scroll_x").toDouble(), 0.0);
}

TEST_F(TextFieldSession, ReturnConfirmsOnlyWhileTheDialogMayBeConfirmed) {
  type("x");
  expect_sent(UiAction::set_rule_payload, "x");
  key(Qt::Key_Return);
  expect_sent(UiAction::confirm_top_dialog);
  EXPECT_TRUE(pending_actions().empty()) << "the dialog behind does not confirm again";

  app_state().setProperty("busy", true);
  key(Qt::Key_Return);
  app_state().setProperty("busy", false);
  app_state().setProperty("dialog_active", false);
  key(Qt::Key_Enter);
  EXPECT_TRUE(pending_actions().empty());
  EXPECT_EQ(text(), QStringLiteral("x"));
}

TEST_F(TextFieldSession, TheInputGateLocksTheFieldAndFocusFollowsOnlyNewRequests) {
  // Only a new request moves the focus into the field.
  named("dialog_focus_holder")->forceActiveFocus();
  app_state().setProperty("focus_target", QStringLiteral("rule-payload"));
  EXPECT_FALSE(field->property("input_focused").toBool()) << "no new serial, no focus";
  send(window_command(protocol::window_command::FocusElement{"rule-payload"}));
  ASSERT_TRUE(pump_until([&] { return field->property("input_focused").toBool(); }));

  // While the protection switch locks the dialogs the field takes neither
  // the focus nor text.
  named("dialog_focus_holder")->forceActiveFocus();
  app_state().setProperty("protection_pending_text", QStringLiteral("正在开启 Claude 保护"));
  app_state().setProperty("protection_pending", true);
  EXPECT_FALSE(field->isEnabled());
  send_and_settle(window_command(protocol::window_command::FocusElement{"rule-payload"}));
  EXPECT_FALSE(field->property("input_focused").toBool());
  type("z");
  for (const auto& action : pending_actions())
    EXPECT_NE(action.code, UiAction::set_rule_payload);
  EXPECT_EQ(text(), QString());
}

struct FieldSizeCase {
  double dialog_width;
  std::int32_t text_scale;
  double width;
  double text_area;
  double height;
};

class FieldSizes : public DialogSession, public ::testing::WithParamInterface<FieldSizeCase> {};

TEST_P(FieldSizes, FollowTheDialogAndTheTextScale) {
  const auto& c = GetParam();
  show({"main-window.snapshot"}, [&](auto& s) { s.text_scale_percent = c.text_scale; });
  QQmlComponent component(&window->engine());
  component.setData("import QtQuick\nimport Vantrell.Widgets\nTextField {}", QUrl());
  std::unique_ptr<QObject> field(component.create());
  ASSERT_NE(field, nullptr) << component.errorString().toStdString();
  field->setProperty("dialog_width", c.dialog_width);
  EXPECT_DOUBLE_EQ(field->property("field_width").toDouble(), c.width);
  EXPECT_DOUBLE_EQ(field->property("text_area_width").toDouble(), c.text_area);
  EXPECT_DOUBLE_EQ(field->property("field_height").toDouble(), c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FieldSizes,
                         ::testing::Values(FieldSizeCase{150, 100, 100, 76, 36},
                                           FieldSizeCase{0, 100, 100, 76, 36},
                                           FieldSizeCase{600, 100, 544, 520, 36},
                                           FieldSizeCase{600, 200, 544, 520, 55}));

}  // namespace
}  // namespace vantrell::ui::testing
