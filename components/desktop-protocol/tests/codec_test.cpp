// The compact encoding and the four message entry points: reference bytes,
// round trips of every message, the default presentation record, malformed
// payloads and the frame limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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
  EXPECT_EQ(encoded(std::numeric_limits<std::uint64_t>::max()), "ff ff ff ff ff ff ff ff ff 01");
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
  EXPECT_EQ(frame(encode_host_message(host_message::Window{window_command::FocusElement{"a"}})),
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
  for (int i = 0; i < 12; ++i)
    zero_floats += "00 00 00 00 ";
  EXPECT_EQ(to_hex(*payload), "01 ac 02 54 05 66 61 6c 73 65 00 01 " + zero_floats +
                                  "00 00 80 3f 01 04 01 02 01 00 01 00 00 01");
}

// The fields of Init, SnapshotUpdate and Hello in their wire order around the
// snapshot (whose own bytes are checked below).
TEST(WireTest, HostAndHelloFieldOrder) {
  Encoder snapshot_encoder;
  put(snapshot_encoder, ContractSnapshot{});
  const std::string snapshot = to_hex(snapshot_encoder.take());

  host_message::Init init;
  init.language = "en";
  init.ui_instance = 1;
  init.window_width = 800.0f;
  init.window_height = 450.0f;
  init.restore_view = true;
  EXPECT_EQ(
      to_hex(encode_host_message(init).value()),
      "00 1b 05 30 2e 37 2e 35 02 65 6e 01 00 00 48 44 00 00 e1 43 01 00 " + snapshot + " 01");

  const host_message::SnapshotUpdate update{ContractSnapshot{}, true, 300};
  EXPECT_EQ(to_hex(encode_host_message(update).value()), "01 " + snapshot + " 01 ac 02");

  ui_message::Hello hello;
  hello.metrics.width = 1.0f;
  hello.metrics.position = FloatPair{0.0f, 1.0f};
  hello.metrics.state_flag = true;
  hello.flag = true;
  EXPECT_EQ(to_hex(encode_ui_message(hello).value()),
            "00 1b 05 30 2e 37 2e 35 00 00 80 3f 00 00 00 00 01 00 00 00 00 00 00 80 3f 00 01 00 "
            "01");
}

// ---- round trips -------------------------------------------------------------

template <class Union>
void expect_round_trip(const Union& message) {
  SCOPED_TRACE(message.index());
  if constexpr (std::is_same_v<Union, HostMessage>) {
    const auto payload = encode_host_message(message);
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    const auto decoded = decode_host_message(*payload);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_TRUE(*decoded == message);
  } else {
    const auto payload = encode_ui_message(message);
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    const auto decoded = decode_ui_message(*payload);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_TRUE(*decoded == message);
  }
}

// Every field of every record differs from its default, nested rows and lists
// included; each union alternative is sent once.
TEST(MessageRoundTripTest, HostMessagesWithEveryFieldSet) {
  const auto init = changed(host_message::Init{});
  ASSERT_TRUE(init.view.has_value());
  EXPECT_FALSE(init.snapshot == ContractSnapshot{});
  expect_round_trip(HostMessage(init));
  expect_round_trip(HostMessage(changed(host_message::SnapshotUpdate{})));

  const std::vector<WindowCommand> commands = {
      window_command::Present{},
      window_command::Close{},
      changed(window_command::SetMinimized{}),
      changed(window_command::SetMaximized{}),
      window_command::Activate{},
      changed(window_command::Resize{}),
      changed(window_command::SetMinimumSize{}),
      changed(window_command::FocusElement{}),
      changed(window_command::PickFile{}),
      changed(window_command::YamlReply{0, yaml_result::Ok{}}),
      changed(window_command::YamlReply{0, yaml_result::Failed{}}),
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.index());
    expect_round_trip(HostMessage(host_message::Window{command}));
  }
}

TEST(MessageRoundTripTest, UiMessagesWithEveryFieldSet) {
  const std::vector<UiMessage> messages = {
      changed(ui_message::Hello{}),
      changed(ui_message::UserAction{}),
      changed(ui_message::WindowMetrics{}),
      ui_message::WindowTick{},
      ui_message::WindowFocused{},
      changed(ui_message::WindowClosed{}),
      changed(ui_message::FileChosen{0, file_choice::Chosen{}}),
      changed(ui_message::FileChosen{0, file_choice::Failed{}}),
      changed(ui_message::YamlAction{}),
      ui_message::YamlAction{-3, std::nullopt},
      changed(ui_message::UiError{}),
  };
  for (const auto& message : messages)
    expect_round_trip(message);
}

TEST(MessageRoundTripTest, FloatBitsTravelUnchanged) {
  ui_message::WindowMetrics metrics;
  metrics.metrics.width = std::numeric_limits<float>::quiet_NaN();
  metrics.metrics.height = -0.0f;
  metrics.view.layout[0] = std::numeric_limits<float>::infinity();
  const auto payload = encode_ui_message(metrics);
  ASSERT_TRUE(payload.has_value());
  const auto decoded = decode_ui_message(*payload);
  ASSERT_TRUE(decoded.has_value());
  const auto& back = std::get<ui_message::WindowMetrics>(*decoded);
  EXPECT_TRUE(std::isnan(back.metrics.width));
  EXPECT_TRUE(std::signbit(back.metrics.height));
  EXPECT_EQ(back.view.layout[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(encode_ui_message(*decoded), payload);
}

// A decoded snapshot holds its texts as shared strings (empty ones share the
// one empty value) and its lists, nested node lists included, as models.
TEST(MessageRoundTripTest, DecodedSnapshotSharesEmptyTexts) {
  host_message::SnapshotUpdate update;
  GroupRow group;
  group.name = "G";
  group.nodes = ListModel<NodePair>({NodePair{}});
  update.snapshot.proxy_groups = ListModel<GroupRow>({group});
  const auto payload = encode_host_message(update);
  ASSERT_TRUE(payload.has_value());
  const auto decoded = decode_host_message(*payload);
  ASSERT_TRUE(decoded.has_value());
  const auto& snapshot = std::get<host_message::SnapshotUpdate>(*decoded).snapshot;
  EXPECT_TRUE(snapshot.notice_text.same_handle(SharedString()));
  const auto groups = snapshot.proxy_groups.read();
  ASSERT_EQ(groups.rows().size(), 1u);
  EXPECT_EQ(groups.rows()[0].name, "G");
  const auto nodes = groups.rows()[0].nodes.read();
  ASSERT_EQ(nodes.rows().size(), 1u);
  EXPECT_FALSE(nodes.rows()[0].right.present);
}

// ---- the default presentation record ----------------------------------------

// The record as a fresh state encodes it: each property's kind in declaration
// order (b flag, i integer, f float, t text, l list) and the non-zero defaults.
constexpr std::string_view kDefaultKinds =
    "bbfffffffffffffiibltttbibtititbbtbbbtttbbbbifbbttb"
    "biiitttttillltblltlillllllllttlltbbbttbbbbftttbttt"
    "titbbillbbttfbbbtttlllttbtltttbibbibtibbbbbbbttlib"
    "btbtttttttbbbbbfitttbtttbbbttbttttbbttti";

TEST(ContractEncodingTest, DefaultRecordEncodesToTheDefaults) {
  ASSERT_EQ(kDefaultKinds.size(), kContractFieldCount);
  EXPECT_EQ(std::count(kDefaultKinds.begin(), kDefaultKinds.end(), 't'), 69);
  EXPECT_EQ(std::count(kDefaultKinds.begin(), kDefaultKinds.end(), 'l'), 24);
  EXPECT_EQ(std::count(kDefaultKinds.begin(), kDefaultKinds.end(), 'b'), 61);
  EXPECT_EQ(std::count(kDefaultKinds.begin(), kDefaultKinds.end(), 'i'), 19);
  EXPECT_EQ(std::count(kDefaultKinds.begin(), kDefaultKinds.end(), 'f'), 17);

  const std::map<std::size_t, std::string> non_zero_scalars = {
      {17, "01"},           {64, "01"},          {114, "01"},
      {101, "01"} /* -1 */, {131, "04"} /* 2 */, {137, "c8 01"} /* 100 */};
  const std::map<std::size_t, std::string> non_empty_texts = {{54, "0 B/s"},
                                                              {55, "0 B/s"},
                                                              {56, "0"},
                                                              {57, "0 B"},
                                                              {58, "0 B"},
                                                              {67, "全部等级"},
                                                              {82, "全部来源"},
                                                              {98, "0"},
                                                              {99, "0"},
                                                              {100, "0"},
                                                              {116, "全部分类"},
                                                              {117, "全部结果"},
                                                              {118, "全部识别地区"},
                                                              {136, "system"}};

  Bytes expected;
  for (std::size_t i = 0; i < kDefaultKinds.size(); ++i) {
    if (const auto it = non_zero_scalars.find(i); it != non_zero_scalars.end()) {
      const auto bytes = hex(it->second);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    } else if (const auto text = non_empty_texts.find(i); text != non_empty_texts.end()) {
      expected.push_back(static_cast<std::uint8_t>(text->second.size()));
      expected.insert(expected.end(), text->second.begin(), text->second.end());
    } else {
      expected.insert(expected.end(), kDefaultKinds[i] == 'f' ? 4 : 1, 0);
    }
  }

  Encoder e;
  put(e, take_contract_snapshot(new_contract_state()));
  ASSERT_FALSE(e.failed());
  EXPECT_EQ(to_hex(e.take()), to_hex(expected));
}

TEST(ContractEncodingTest, ModelBeingWrittenCannotBeEncoded) {
  auto state = new_contract_state();
  const auto models = new_shared_models();
  set_contract_models(models, state);
  const auto snapshot = take_contract_snapshot(state);
  const auto writer = models.rule_rows.write();
  const auto payload = encode_host_message(host_message::SnapshotUpdate{snapshot, false, 0});
  ASSERT_FALSE(payload.has_value());
  EXPECT_EQ(payload.error().kind, ProtocolErrorKind::model_busy);
}

// ---- malformed payloads -----------------------------------------------------

struct MalformedCase {
  const char* name;
  std::string payload_hex;
  ProtocolErrorKind kind;
};

std::string hello_prefix() {
  // Hello, protocol 27, version "0.7.5", width and height 0, no position,
  // maximized, state flag and dark false.
  return "00 1b 05 30 2e 37 2e 35 00 00 00 00 00 00 00 00 00 00 00 00 ";
}

class UiMessageMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(UiMessageMalformedTest, IsRefusedWithItsErrorKind) {
  const auto payload = hex(GetParam().payload_hex);
  const auto decoded = decode_ui_message(payload);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(error_kind_name(decoded.error().kind), error_kind_name(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, UiMessageMalformedTest,
    ::testing::Values(
        MalformedCase{"empty", "", ProtocolErrorKind::unexpected_end},
        MalformedCase{"message_index_9", "09", ProtocolErrorKind::invalid_value},
        MalformedCase{"index_fifth_byte_0x10", "ff ff ff ff 10", ProtocolErrorKind::bad_varint},
        MalformedCase{"index_six_bytes", "80 80 80 80 80 00", ProtocolErrorKind::bad_varint},
        MalformedCase{"serial_tenth_byte_0x02", "01 ff ff ff ff ff ff ff ff ff 02",
                      ProtocolErrorKind::bad_varint},
        MalformedCase{"varint_cut_short", "01 ff ff", ProtocolErrorKind::unexpected_end},
        MalformedCase{"bool_2", hello_prefix() + "02", ProtocolErrorKind::bad_bool},
        MalformedCase{"option_tag_2", "07 00 02", ProtocolErrorKind::bad_option_tag},
        MalformedCase{"string_past_end", "08 05 61 62", ProtocolErrorKind::unexpected_end},
        MalformedCase{"string_length_huge", "08 ff ff ff ff ff ff ff ff 7f 61",
                      ProtocolErrorKind::unexpected_end},
        MalformedCase{"bad_utf8", "08 02 c3 28", ProtocolErrorKind::bad_utf8},
        MalformedCase{"overlong_utf8", "08 02 c0 80", ProtocolErrorKind::bad_utf8},
        MalformedCase{"surrogate_utf8", "08 03 ed a0 80", ProtocolErrorKind::bad_utf8},
        MalformedCase{"cut_utf8", "08 02 e4 b8", ProtocolErrorKind::bad_utf8},
        MalformedCase{"action_code_145", "01 01 91 01 00 00", ProtocolErrorKind::invalid_value},
        MalformedCase{"file_choice_index_2", "06 00 02", ProtocolErrorKind::invalid_value},
        MalformedCase{"trailing_byte", "03 00", ProtocolErrorKind::trailing_data},
        MalformedCase{"hello_cut_in_metrics", "00 1b 05 30 2e 37 2e 35 00 00",
                      ProtocolErrorKind::unexpected_end}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

class HostMessageMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(HostMessageMalformedTest, IsRefusedWithItsErrorKind) {
  const auto payload = hex(GetParam().payload_hex);
  const auto decoded = decode_host_message(payload);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(error_kind_name(decoded.error().kind), error_kind_name(GetParam().kind));
}

// A default `SnapshotUpdate` with the byte at `at` replaced by `replacement`.
std::string snapshot_update_hex(std::size_t at, std::string_view replacement) {
  Encoder e;
  put(e, HostMessage(host_message::SnapshotUpdate{}));
  auto bytes = e.take();
  const auto with = hex(replacement);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
  return to_hex(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, HostMessageMalformedTest,
    ::testing::Values(
        MalformedCase{"host_message_index_3", "03", ProtocolErrorKind::invalid_value},
        MalformedCase{"window_command_index_10", "02 0a", ProtocolErrorKind::invalid_value},
        MalformedCase{"yaml_result_index_2", "02 09 00 02", ProtocolErrorKind::invalid_value},
        MalformedCase{"minimum_size_tag_2", "02 06 02", ProtocolErrorKind::bad_option_tag},
        MalformedCase{"focus_trailing_byte", "02 07 01 61 00", ProtocolErrorKind::trailing_data},
        // Byte 1 is field 0 of the snapshot (a flag).
        MalformedCase{"snapshot_flag_2", snapshot_update_hex(1, "02"), ProtocolErrorKind::bad_bool},
        // Field 18 (the first list, after two flags, thirteen floats, two
        // integers and a flag) announcing 65535 rows that are not there.
        MalformedCase{"snapshot_list_count_past_end",
                      snapshot_update_hex(1 + 2 + 52 + 2 + 1, "ff ff 03"),
                      ProtocolErrorKind::unexpected_end}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// ---- the frame limit ---------------------------------------------------------

// A focus command whose element id makes the payload exactly `size` bytes:
// index, command index, a 4-byte length and the id.
HostMessage focus_payload_of(std::size_t size) {
  return host_message::Window{window_command::FocusElement{std::string(size - 6, 'x')}};
}

TEST(FrameLimitTest, EncodersAcceptTheLimitAndRefuseOneMore) {
  const auto at_limit = encode_host_message(focus_payload_of(DESKTOP_FRAME_LIMIT));
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->size(), DESKTOP_FRAME_LIMIT);
  const auto over = encode_host_message(focus_payload_of(DESKTOP_FRAME_LIMIT + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), "Desktop pipe frame exceeds limit");

  const auto ui_at_limit =
      encode_ui_message(ui_message::UiError{std::string(DESKTOP_FRAME_LIMIT - 5, 'x')});
  ASSERT_TRUE(ui_at_limit.has_value());
  EXPECT_EQ(ui_at_limit->size(), DESKTOP_FRAME_LIMIT);
  const auto ui_over =
      encode_ui_message(ui_message::UiError{std::string(DESKTOP_FRAME_LIMIT - 4, 'x')});
  ASSERT_FALSE(ui_over.has_value());
  EXPECT_EQ(ui_over.error().kind, ProtocolErrorKind::frame_too_large);
}

TEST(FrameLimitTest, DecodersAcceptTheLimitAndRefuseOneMore) {
  const auto at_limit =
      encode_ui_message(ui_message::UiError{std::string(DESKTOP_FRAME_LIMIT - 5, 'x')});
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_TRUE(decode_ui_message(*at_limit).has_value());

  Bytes over(DESKTOP_FRAME_LIMIT + 1, 0);
  const auto ui = decode_ui_message(over);
  ASSERT_FALSE(ui.has_value());
  EXPECT_EQ(ui.error().text(), "Desktop pipe frame exceeds limit");
  const auto host = decode_host_message(over);
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error().kind, ProtocolErrorKind::frame_too_large);
}

TEST(FrameLimitTest, TrailingDataHasItsFixedText) {
  const auto decoded = decode_ui_message(hex("04 00"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().text(), "Unexpected trailing desktop pipe data");
}

}  // namespace
}  // namespace vantrell::protocol
