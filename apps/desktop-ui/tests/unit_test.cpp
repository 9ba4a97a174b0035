// Pure pieces of the UI process: the argument check, the monitor clamp, the
// copy-feedback rewrite and the YAML reply parse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop-ui/bridge/action_bridge.hpp"
#include "desktop-ui/dispatch/host_dispatch.hpp"
#include "desktop-ui/link/host_link.hpp"
#include "desktop-ui/startup/ui_main.hpp"
#include "host_script.hpp"

namespace vantrell::ui {
namespace {

TEST(RendererFlag, AcceptedAnywhereAndOnlyExactly) {
  using Args = std::vector<const char*>;
  EXPECT_TRUE(has_renderer_flag(Args{"ui", "--desktop-renderer"}));
  EXPECT_TRUE(has_renderer_flag(Args{"--desktop-renderer"}));
  EXPECT_TRUE(has_renderer_flag(Args{"ui", "--desktop-renderer", "x", "--desktop-renderer"}));
  EXPECT_FALSE(has_renderer_flag(Args{"ui"}));
  EXPECT_FALSE(has_renderer_flag(Args{"ui", "--desktop-renderer=1", "--Desktop-renderer"}));
  EXPECT_FALSE(has_renderer_flag(Args{"ui", "-desktop-renderer"}));
}

struct ClampCase {
  const char* name;
  std::int32_t x, y;
  std::int32_t expected_x, expected_y;
};

class ClampToMonitors : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampToMonitors, OneFullHdMonitorAndAThousandBySevenHundredWindow) {
  const std::vector<MonitorRect> monitors{{0, 0, 1920, 1080}};
  const auto& c = GetParam();
  EXPECT_EQ(clamp_to_monitors(monitors, 1000, 700, c.x, c.y),
            (std::pair<std::int32_t, std::int32_t>{c.expected_x, c.expected_y}));
}

INSTANTIATE_TEST_SUITE_P(Positions, ClampToMonitors,
                         ::testing::Values(ClampCase{"on_screen", 100, 100, 100, 100},
                                           ClampCase{"far_left", -3000, 20, 0, 20},
                                           ClampCase{"right_edge", 1900, 500, 920, 380},
                                           ClampCase{"bottom_edge", 100, 1060, 100, 380},
                                           ClampCase{"above_top", 100, -1, 100, 0},
                                           ClampCase{"just_enough_width", -936, 0, -936, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClampToMonitorsEdges, NoMonitorsKeepsThePositionAndASecondMonitorCounts) {
  EXPECT_EQ(clamp_to_monitors({}, 1000, 700, -5000, -5000),
            (std::pair<std::int32_t, std::int32_t>{-5000, -5000}));
  const std::vector<MonitorRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(clamp_to_monitors(two, 1000, 700, 2500, 300),
            (std::pair<std::int32_t, std::int32_t>{2500, 300}));
}

TEST(ActionCounter, StaysAtTheLargestValue) {
  std::uint64_t counter = 0;
  EXPECT_EQ(advance_action_counter(counter), 1u);
  counter = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(advance_action_counter(counter), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(advance_action_counter(counter), std::numeric_limits<std::uint64_t>::max());
}

// ---- copy feedback -----------------------------------------------------------

struct CopyCase {
  const char* name;
  bool host_failed;
  std::int32_t host_serial;
  bool expect_copied_flag;
  const char* expect_key;
};

class CopyFeedback : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFeedback, PendingCopyWithSerialSeven) {
  const auto& c = GetParam();
  protocol::ContractSnapshot snapshot;
  snapshot.reserved_text = "host text";
  snapshot.copy_failed = c.host_failed;
  snapshot.copy_serial = c.host_serial;
  rewrite_copy_feedback(snapshot, PendingCopy{QStringLiteral("log-7"), 7, 31}, false, 0);
  EXPECT_EQ(snapshot.copy_failed, c.expect_copied_flag);
  EXPECT_EQ(snapshot.reserved_text.str(), c.expect_key);
  EXPECT_EQ(snapshot.copy_serial, 31) << "the Bridge number recorded with the action";
}

INSTANTIATE_TEST_SUITE_P(Answers, CopyFeedback,
                         ::testing::Values(CopyCase{"answered", false, 7, false, "log-7"},
                                           CopyCase{"other_serial", false, 6, true, ""},
                                           CopyCase{"unanswered", false, 0, true, ""},
                                           CopyCase{"host_copy_failed", true, 7, true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CopyFeedbackWithoutPending, KeepsWhatAppStateHolds) {
  protocol::ContractSnapshot snapshot;
  snapshot.reserved_text = "host text";
  snapshot.copy_failed = true;
  snapshot.copy_serial = 99;
  rewrite_copy_feedback(snapshot, std::nullopt, false, 12);
  EXPECT_TRUE(snapshot.reserved_text.empty());
  EXPECT_FALSE(snapshot.copy_failed);
  EXPECT_EQ(snapshot.copy_serial, 12);
}

// ---- YAML reply ----------------------------------------------------------------

TEST(YamlReplyParse, WhiteSpaceAfterTheValueOnlyAndHostErrorsPassUnchanged) {
  using protocol::yaml_result::Failed;
  using protocol::yaml_result::Ok;
  const auto ok = parse_yaml_reply(Ok{"{\"reply\":\"valid\"} \t\r\n"});
  ASSERT_TRUE(std::holds_alternative<core::yaml_exchange::Reply>(ok));
  EXPECT_EQ(parse_yaml_reply(Ok{"{\"reply\":\"valid\"} x"}),
            YamlReplyResult(std::string("YAML 响应无效")));
  EXPECT_EQ(parse_yaml_reply(Ok{"{\"reply\":\"saved\"}"}),
            YamlReplyResult(std::string("YAML 响应无效")));
  EXPECT_EQ(parse_yaml_reply(Failed{"全局覆写 YAML 格式错误 · 3:1"}),
            YamlReplyResult(std::string("全局覆写 YAML 格式错误 · 3:1")));
}

// ---- the writer thread -------------------------------------------------------

TEST(HostWriter, OversizedMessageBecomesUiErrorAndOrderIsKept) {
  testing::Pipe pipe;
  auto [sender, receiver] = make_ui_channel();
  send_to_host(sender, protocol::ui_message::WindowFocused{});
  protocol::ui_message::UserAction huge;
  huge.value.assign(protocol::DESKTOP_FRAME_LIMIT + 1, 'x');
  send_to_host(sender, huge);
  send_to_host(sender, protocol::ui_message::WindowTick{});
  sender = UiSender();  // every sending end gone: the writer ends after the queue

  host_writer_thread(std::move(receiver), pipe.write_end());
  pipe.close_write();

  EXPECT_TRUE(std::holds_alternative<protocol::ui_message::WindowFocused>(
      *testing::next_ui_message(pipe.read_end())));
  const auto error = testing::next_ui_message(pipe.read_end());
  ASSERT_TRUE(error && std::holds_alternative<protocol::ui_message::UiError>(*error));
  EXPECT_EQ(std::get<protocol::ui_message::UiError>(*error).message,
            "界面操作数据过大：Desktop pipe frame exceeds limit");
  EXPECT_TRUE(std::holds_alternative<protocol::ui_message::WindowTick>(
      *testing::next_ui_message(pipe.read_end())));
  EXPECT_FALSE(testing::next_ui_message(pipe.read_end()).has_value());
}

TEST(UiChannel, SendsAfterTheWriterEndedAreDropped) {
  auto [sender, receiver] = make_ui_channel();
  { const auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(protocol::ui_message::WindowTick{}));
  EXPECT_FALSE(sender.connected());
}

}  // namespace
}  // namespace vantrell::ui
