// The real vantrell-desktop-ui driven by a scripted host over its standard
// streams (offscreen): start-up refusals with their messages and exit status,
// the Hello after a valid Init, errors reported while running, and the ways
// the host ends the process.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host_script.hpp"

namespace vantrell::ui::testing {
namespace {

namespace hm = protocol::host_message;
namespace um = protocol::ui_message;
namespace wc = protocol::window_command;

// ---- start-up refusals -----------------------------------------------------

struct RefusedStart {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(int fd)> host;  // writes the first bytes, then the input closes
  const char* message;               // standard error, after "Error: "
};

class RefusedStartTest : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(RefusedStartTest, EndsWithItsMessageAndStatusOne) {
  const auto& c = GetParam();
  UiProcess ui(c.arguments);
  if (c.host) c.host(ui.input());
  ui.close_input();
  EXPECT_EQ(ui.wait(), 1);
  EXPECT_EQ(ui.errors(), std::string("Error: ") + c.message + "\n");
  EXPECT_FALSE(next_ui_message(ui.output()).has_value()) << "no frame before a working start";
}

hm::Init init_with(std::uint32_t protocol_number, std::string version) {
  auto init = valid_init();
  init.protocol = protocol_number;
  init.version = std::move(version);
  return init;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStartTest,
    ::testing::Values(
        RefusedStart{"missing_argument",
                     {"--renderer", "desktop-renderer"},
                     nullptr,
                     "请通过 Vantrell 主程序启动界面"},
        RefusedStart{"empty_input", {"--desktop-renderer"}, nullptr, "桌面宿主未发送初始化数据"},
        RefusedStart{"first_frame_not_init",
                     {"--desktop-renderer"},
                     [](int fd) { send_message(fd, hm::SnapshotUpdate{}); },
                     "界面初始化消息无效"},
        RefusedStart{"first_frame_a_command",
                     {"x", "--desktop-renderer"},
                     [](int fd) { send_message(fd, window_command(wc::Present{})); },
                     "界面初始化消息无效"},
        RefusedStart{"protocol_26",
                     {"--desktop-renderer"},
                     [](int fd) { send_message(fd, init_with(26, "0.7.5")); },
                     "界面与后台版本不一致"},
        RefusedStart{"version_0_7_4",
                     {"--desktop-renderer"},
                     [](int fd) { send_message(fd, init_with(27, "0.7.4")); },
                     "界面与后台版本不一致"},
        RefusedStart{"garbage_frame",
                     {"--desktop-renderer"},
                     [](int fd) {
                       send_frame(fd, protocol::Bytes{0x07, 0x01});
                     },
                     "desktop pipe message deserialization failed"},
        RefusedStart{"trailing_byte",
                     {"--desktop-renderer"},
                     [](int fd) {
                       auto payload = encode(valid_init());
                       payload.push_back(0);
                       send_frame(fd, payload);
                     },
                     "Unexpected trailing desktop pipe data"},
        RefusedStart{"oversized_length_prefix",
                     {"--desktop-renderer"},
                     [](int fd) {
                       write_all(fd, {0x01, 0x00, 0x80, 0x00});
                     },
                     "Desktop pipe frame exceeds limit"}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard output is moved aside only when standard error can take its place;
// without it, anything a library prints would land in the frame stream, so
// the UI stops before it sends a frame.
TEST(ScriptedHost, WithoutStandardErrorTheUiStopsBeforeAnyFrame) {
  UiProcess ui({"--desktop-renderer"}, ErrorStream::closed);
  send_message(ui.input(), valid_init());
  EXPECT_EQ(ui.wait(), 1);
  EXPECT_FALSE(next_ui_message(ui.output()).has_value()) << "no frame on the pipe";
}

// ---- a running UI ------------------------------------------------------------

// Starts the UI with a valid Init and reads its Hello.
class RunningUi : public ::testing::Test {
 protected:
  void SetUp() override {
    send_message(ui.input(), valid_init());
    hello = next_of<um::Hello>(ui.output());
    ASSERT_TRUE(hello.has_value());
  }

  UiProcess ui{{"--desktop-renderer"}};
  std::optional<um::Hello> hello;
};

TEST_F(RunningUi, HelloCarriesProtocolVersionAndTheWindow) {
  EXPECT_EQ(hello->protocol, 27u);
  EXPECT_EQ(hello->version, "0.7.5");
  EXPECT_EQ(hello->metrics.width, 960.0f);
  EXPECT_EQ(hello->metrics.height, 640.0f);
  EXPECT_FALSE(hello->flag) << "no view state was sent";
  ui.close_input();
  EXPECT_EQ(ui.wait(), 0);
}

TEST_F(RunningUi, ErrorsAfterStartUpAreReportedAndTheUiGoesOn) {
  send_message(ui.input(), valid_init());
  auto error = next_of<um::UiError>(ui.output());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "重复的界面初始化消息");

  send_frame(ui.input(), protocol::Bytes{0x09});
  error = next_of<um::UiError>(ui.output());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "desktop pipe message deserialization failed");

  send_message(ui.input(), window_command(wc::PickFile{42, 1}));
  const auto chosen = next_of<um::FileChosen>(ui.output());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->request, 42u);
  EXPECT_EQ(chosen->result,
            protocol::FileChoice(protocol::file_choice::Failed{"此平台由后台打开文件选择器"}));

  send_message(ui.input(), window_command(wc::Close{}));
  EXPECT_EQ(ui.wait(), 0);
}

TEST_F(RunningUi, EndOfInputEndsTheProcessCleanly) {
  ui.close_input();
  EXPECT_EQ(ui.wait(), 0);
}

TEST_F(RunningUi, OversizedFrameWhileRunningEndsLikeEndOfInput) {
  write_all(ui.input(), {0x01, 0x00, 0x80, 0x00});
  EXPECT_EQ(ui.wait(), 0);
}

TEST(ScriptedHost, HiddenStartStillSaysHello) {
  UiProcess ui({"--desktop-renderer"});
  send_message(ui.input(), valid_init(/*show_window=*/false));
  const auto hello = next_of<um::Hello>(ui.output());
  ASSERT_TRUE(hello.has_value());
  send_message(ui.input(), window_command(wc::Close{}));
  EXPECT_EQ(ui.wait(), 0);
}

}  // namespace
}  // namespace vantrell::ui::testing
