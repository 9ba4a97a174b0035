// The compact encoding and the four message entry points: reference bytes,
// round trips of every message, the default presentation record, malformed
// payloads and the frame limit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "desktop-protocol/codec/wire.hpp"
#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "test_values.hpp"

namespace vantrell::protocol {
namespace {

using testing::changed;
using testing::hex;
using testing::to_hex;

template <class T>
std::string encoded(const T& value) {
  Encoder e;
  put(e, value);
  EXPECT_FALSE(e.failed());
  return to_hex(e.take());
}

TEST(WireTest, ReferenceBytes) {
  EXPECT_EQ(encoded(std::int32_t{-1}), "01");
  EXPECT_EQ(encoded(std::int32_t{1}), "02");
  EXPECT_EQ(encoded(std::int32_t{0}), "00");
  EXPECT_EQ(encoded(std::numeric_limits<std::int32_t>::min()), "ff ff ff ff 0f");
  EXPECT_EQ(encoded(std::numeric_limits<std::int32_t>::max()), "fe ff ff ff 0f");
  EXPECT_EQ(encoded(std::uint32_t{300}), "ac 02");
  EXPECT_EQ(encoded(std::uint32_t{127}), "7f");
  EXPECT_EQ(encoded(std::numeric_limits<std::uint32_t>::max()), "ff ff ff ff 0f");
  EXPECT_EQ(encoded(std::numeric_limits<std::uint64_t>::max()),
            "ff ff ff ff ff ff ff ff ff 01");
  EXPECT_EQ(encoded(1.0f), "00 00 80 3f");
  EXPECT_EQ(encoded(std::string("a")), "01 61");
  EXPECT_EQ(encoded(std::optional<FloatPair>()), "00");
  EXPECT_EQ(encoded(std::optional<FloatPair>(FloatPair{800.0f, 450.0f})),
            "01 00 00 48 44 00 00 e1 43");
  EXPECT_EQ(encoded(UiAction::main_window_key), "03");
  EXPECT_EQ(encoded(static_cast<UiAction>(127)), "7f");
  EXPECT_EQ(encoded(UiAction::confirm_top_dialog), "80 01");
  EXPECT_EQ(encoded(UiAction::export_theme_agent_guide), "90 01");
}

TEST(WireTest, FramesOfShortMessages) {
  auto frame = [](const ProtocolResult<Bytes>& payload) {
    EXPECT_TRUE(payload.has_value());
    Bytes out;
    const auto header = frame_header(static_cast<std::uint32_t>(payload->size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), payload->begin(), payload->end());
    return to_hex(out);
  };
  EXPECT_EQ(frame(encode_ui_message(ui_message::WindowTick{})), "01 00 00 00 03");
  EXPECT_EQ(frame(encode_host_message(
                host_message::Window{window_command::FocusElement{"a"}})),
            "04 00 00 00 02 07 01 61");
}

TEST(WireTest, UserActionFieldOrder) {
  ui_message::UserAction action;
  action.serial = 300;
  action.code = UiAction::set_claude_protection;
  action.id = "false";
  action.value = "";
  action.view.layout_first = -1;
  action.view.layout[12] = 1.0f;
  action.view.page_detail = 2;
  action.view.position = IntPair{1, -1};
  action.view.fullscreen = true;
  action.view.prefs_flag_b = true;
  const auto payload = encode_ui_message(action);
  ASSERT_TRUE(payload.has_value());
  std::string zero_floats;
  for (int i = 0; i < 12; ++i) zero_floats += "00 00 00 00 ";
  EXPECT_EQ(to_hex(*payload), "01 ac 02 54 05 66 61 6c 73 65 00 01 " + zero_floats +
                                  "00 00 80 3f 01 04 01 02 01 00 01 00 00 01");
}

}  // namespace
}  // namespace vantrell::protocol
