// Notices, their expiry, confirmations, support event records and the label
// texts.

#include <gtest/gtest.h>

#include "desktop/application/labels.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/presentation/texts.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

enum class Kind { plain, error, sticky_plain, sticky_error };

void show(Application& app, Kind kind, std::string text) {
  const bool error = kind == Kind::error || kind == Kind::sticky_error;
  const bool sticky = kind == Kind::sticky_plain || kind == Kind::sticky_error;
  show_notice(app, std::move(text), error, sticky);
}

struct ReplacementCase {
  std::string name;
  Kind visible;
  Kind incoming;
  bool replaced;
};

class NoticeReplacement : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(NoticeReplacement, StickyAndErrorNoticesGiveWayOnlyToTheirKind) {
  const ReplacementCase& c = GetParam();
  TestHost host;
  show(host.app, c.visible, "first");
  const auto generation = host.app.notice_generation;
  show(host.app, c.incoming, "second");
  EXPECT_EQ(host.app.notice_text, c.replaced ? "second" : "first");
  EXPECT_EQ(host.app.notice_generation, c.replaced ? generation + 1 : generation);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, NoticeReplacement,
    ::testing::Values(
        ReplacementCase{"plain_by_plain", Kind::plain, Kind::plain, true},
        ReplacementCase{"plain_by_error", Kind::plain, Kind::error, true},
        ReplacementCase{"error_by_plain", Kind::error, Kind::plain, false},
        ReplacementCase{"error_by_error", Kind::error, Kind::error, true},
        ReplacementCase{"sticky_error_by_error", Kind::sticky_error, Kind::error, false},
        ReplacementCase{"sticky_error_by_sticky_error", Kind::sticky_error, Kind::sticky_error,
                        true},
        ReplacementCase{"sticky_plain_by_error", Kind::sticky_plain, Kind::error, false},
        ReplacementCase{"sticky_plain_by_sticky_error", Kind::sticky_plain, Kind::sticky_error,
                        true},
        ReplacementCase{"error_by_sticky_plain", Kind::error, Kind::sticky_plain, false}),
    [](const auto& info) { return info.param.name; });

TEST(Notices, ADiscardedErrorIsStillRecordedAndTheOldestRecordGoes) {
  TestHost host;
  show(host.app, Kind::sticky_error, "内核已退出，请查看日志或重试启动。");
  show(host.app, Kind::error, "discarded");
  EXPECT_EQ(host.app.notice_text, "内核已退出，请查看日志或重试启动。");
  ASSERT_EQ(host.app.support_events.size(), 2u);
  EXPECT_EQ(host.app.support_events[0].find("level")->as_string(), "critical");
  EXPECT_EQ(host.app.support_events[1].find("error")->as_string(), "discarded");
  EXPECT_EQ(host.app.support_events[1].find("level")->as_string(), "recoverable");

  show(host.app, Kind::plain, "plain notices are not recorded");
  for (int i = 0; i < 19; ++i)
    show(host.app, Kind::error, "error " + std::to_string(i));
  ASSERT_EQ(host.app.support_events.size(), kSupportEventLimit);
  EXPECT_EQ(host.app.support_events.front().find("error")->as_string(), "discarded");
  show(host.app, Kind::error, "the 22nd");
  ASSERT_EQ(host.app.support_events.size(), kSupportEventLimit);
  EXPECT_EQ(host.app.support_events.front().find("error")->as_string(), "error 0");
}

TEST(Notices, AnEmptyClipboardErrorIsRecordedWithTheClipboardText) {
  TestHost host;
  show_notice(host.app, "", true, false, 4);
  ASSERT_EQ(host.app.support_events.size(), 1u);
  EXPECT_EQ(host.app.support_events[0].find("error")->as_string(), "无法写入系统剪贴板，请重试。");
  EXPECT_EQ(host.app.notice_kind, 4);
}

TEST(Notices, AStructuredMessageIsRecordedAsGiven) {
  TestHost host;
  show_notice(host.app, "plain", false, false, 0, core::JsonValue::Object{{"error", "own"}});
  ASSERT_EQ(host.app.support_events.size(), 1u);
  EXPECT_EQ(host.app.support_events[0].find("error")->as_string(), "own");
}

TEST(Notices, AFollowUpLineJoinsAVisibleErrorAndReplacesAPlainNotice) {
  TestHost host;
  show(host.app, Kind::plain, "plain");
  add_notice_line(host.app, "line", false);
  EXPECT_EQ(host.app.notice_text, "line");
  EXPECT_TRUE(host.app.notice_followups.empty());

  show_notice(host.app, "Proxy：3 个节点不可达。", true, false, 7);
  host.app.notice_once = true;
  add_notice_line(host.app, "节点复测失败", true);
  EXPECT_EQ(host.app.notice_text, "Proxy：3 个节点不可达。");
  EXPECT_EQ(host.app.notice_kind, 7);
  EXPECT_EQ(host.app.notice_followups, std::vector<std::string>{"节点复测失败"});
  EXPECT_FALSE(host.app.notice_once);
  EXPECT_EQ(host.app.support_events.back().find("error")->as_string(), "节点复测失败");
}

TEST(Notices, ANewConfirmationReplacesThePendingOne) {
  TestHost host;
  EXPECT_TRUE(ask_confirmation(host.app, "a", "b", "c", ConfirmAction{34, ""}).is_none());
  ask_confirmation(host.app, "退出并放弃修改？", "m", "放弃并退出", ConfirmAction{36, ""});
  ASSERT_TRUE(host.app.pending_confirmation);
  EXPECT_EQ(host.app.pending_confirmation->title, "退出并放弃修改？");
  EXPECT_EQ(host.app.pending_confirmation->action.kind, 36);
  EXPECT_FALSE(host.app.pending_confirmation->value);
}

// Expiry runs through the host: the reply shows a notice, the dispatcher
// starts its timer, the clock moves.
class NoticeExpiry : public ::testing::Test {
 protected:
  NoticeExpiry() { host_.give_backend(); }

  void reply_with(std::string message) {
    BackendReply reply = host_.quiet_reply();
    reply.message = std::move(message);
    host_.reply(std::move(reply));
  }

  void advance(std::chrono::steady_clock::duration step) {
    host_.clock->advance(step);
    host_.settle();
  }

  TestHost host_;
};

TEST_F(NoticeExpiry, APlainNoticeDisappearsFiveSecondsAfterItsLastChange) {
  reply_with("字号已自动保存");
  ASSERT_TRUE(host_.app.notice_visible);
  advance(4s);
  EXPECT_TRUE(host_.app.notice_visible);
  reply_with("强调色已自动保存");
  advance(4s);
  EXPECT_TRUE(host_.app.notice_visible) << "the second notice restarted the timer";
  EXPECT_EQ(host_.app.notice_text, "强调色已自动保存");
  advance(1s);
  EXPECT_FALSE(host_.app.notice_visible);
  EXPECT_EQ(host_.clock->sleepers(), 0u) << "the first timer was aborted, not left waiting";
}

TEST_F(NoticeExpiry, AnErrorNoticeNeverExpires) {
  BackendReply reply = host_.quiet_reply();
  reply.failed = true;
  reply.message = "端口无效";
  host_.reply(std::move(reply));
  advance(60s);
  EXPECT_TRUE(host_.app.notice_visible);
  EXPECT_EQ(host_.clock->sleepers(), 0u);
}

TEST_F(NoticeExpiry, AnExpiryOfAnOlderNoticeArrivingLateChangesNothing) {
  reply_with("字号已自动保存");
  const auto old_generation = host_.app.notice_generation;
  reply_with("强调色已自动保存");
  host_.dispatch(NoticeExpired{old_generation});
  EXPECT_TRUE(host_.app.notice_visible);
  host_.dispatch(NoticeExpired{host_.app.notice_generation});
  EXPECT_FALSE(host_.app.notice_visible);
}

TEST(Labels, EveryLabelIsChineseExactlyForChinese) {
  struct Label {
    std::string_view (*text)(core::Language);
    std::string_view chinese;
    std::string_view english;
  };
  const Label labels[] = {
#define DESKTOP_LABEL(name, chinese, english) {name, chinese, english},
#include "desktop/application/labels.def"
#undef DESKTOP_LABEL
  };
  EXPECT_EQ(std::size(labels), 78u);
  for (const Label& label : labels) {
    EXPECT_EQ(label.text(core::Language::chinese), label.chinese);
    EXPECT_EQ(label.text(core::Language::english), label.english);
  }
  EXPECT_EQ(label_done(core::Language::english), "Done");
  EXPECT_EQ(clipboard_notice(false, core::Language::english),
            "Script copied. Run it in the Claude page's developer console, then import the "
            "copied JSON.");
}

}  // namespace
}  // namespace vantrell::desktop::test

namespace vantrell::desktop::test {
namespace {

struct LabelNoticeCase {
  std::string name;
  core::Language language;
  std::string shown;
};

class LabelNotices : public ::testing::TestWithParam<LabelNoticeCase> {};

// The backend's success text is kept as it was made (Chinese) and shown in
// the display language.
TEST_P(LabelNotices, ASuccessNoticeFollowsTheDisplayLanguage) {
  TestHost host;
  BackendReply reply = host.quiet_reply();
  reply.message = std::string(label_core_started(core::Language::chinese));
  host.reply(std::move(reply));
  ASSERT_TRUE(host.app.notice_visible);
  EXPECT_EQ(current_notice_text(host.app, GetParam().language), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LabelNotices,
    ::testing::Values(LabelNoticeCase{"english", core::Language::english, "Core started"},
                      LabelNoticeCase{"chinese", core::Language::chinese, "内核已启动"}),
    [](const ::testing::TestParamInfo<LabelNoticeCase>& info) { return info.param.name; });

TEST(LabelNotices, EveryLabelHasItsEnglishTextAndOtherTextsNone) {
  EXPECT_EQ(english_label("内核已启动"), "Core started");
  EXPECT_EQ(english_label(label_tray_starting_close(core::Language::chinese)),
            label_tray_starting_close(core::Language::english));
  EXPECT_EQ(english_label("内核已启动 "), std::nullopt);
  EXPECT_EQ(english_label("Core started"), std::nullopt);
}

}  // namespace
}  // namespace vantrell::desktop::test
