// A short seeded fuzz run of both message decoders: random payloads and
// mutations of valid ones must decode or fail cleanly (the sanitizer build
// catches any out-of-bounds read or overflow), and whatever decodes must
// encode to bytes that decode to the same message again.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "desktop-protocol/messages/messages.hpp"
#include "test_values.hpp"

namespace vantrell::protocol {
namespace {

using testing::changed;

std::vector<Bytes> ui_seeds() {
  std::vector<UiMessage> messages = {changed(ui_message::Hello{}),
                                     changed(ui_message::UserAction{}),
                                     changed(ui_message::WindowMetrics{}),
                                     ui_message::WindowTick{},
                                     ui_message::WindowFocused{},
                                     changed(ui_message::WindowClosed{}),
                                     changed(ui_message::FileChosen{0, file_choice::Failed{}}),
                                     changed(ui_message::FileChosen{0, file_choice::Chosen{}}),
                                     changed(ui_message::YamlAction{}),
                                     changed(ui_message::UiError{})};
  std::vector<Bytes> out;
  for (const auto& m : messages)
    out.push_back(encode_ui_message(m).value());
  return out;
}

std::vector<Bytes> host_seeds() {
  std::vector<HostMessage> messages = {
      changed(host_message::Init{}),
      changed(host_message::SnapshotUpdate{}),
      host_message::SnapshotUpdate{},
      host_message::Window{changed(window_command::YamlReply{0, yaml_result::Failed{}})},
      host_message::Window{changed(window_command::SetMinimumSize{})},
      host_message::Window{changed(window_command::PickFile{})}};
  std::vector<Bytes> out;
  for (const auto& m : messages)
    out.push_back(encode_host_message(m).value());
  return out;
}

Bytes mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes out = seed;
  std::uniform_int_distribution<int> op(0, 4);
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = out.empty() ? 0 : rng() % out.size();
    switch (op(rng)) {
      case 0:
        if (!out.empty()) out[at] = static_cast<std::uint8_t>(byte(rng));
        break;
      case 1:
        if (!out.empty()) out[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                   static_cast<std::uint8_t>(byte(rng)));
        break;
      case 3:
        if (!out.empty()) out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        out.resize(at);  // cut short
        break;
    }
  }
  return out;
}

Bytes random_bytes(std::mt19937& rng) {
  Bytes out(rng() % 48);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}

template <class Decode, class Encode>
void fuzz(const std::vector<Bytes>& seeds, Decode decode, Encode encode, std::uint32_t seed) {
  std::mt19937 rng(seed);
  int decoded = 0;
  for (int i = 0; i < 20000; ++i) {
    const Bytes input = i % 4 == 0 ? random_bytes(rng) : mutate(seeds[rng() % seeds.size()], rng);
    const auto message = decode(input);
    if (!message) continue;
    ++decoded;
    const auto again = encode(*message);
    ASSERT_TRUE(again.has_value());
    const auto back = decode(*again);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(encode(*back), again);
  }
  // The mutations keep some inputs valid, so the round trip above ran.
  EXPECT_GT(decoded, 0);
}

TEST(FuzzTest, UiMessageDecoderSurvivesRandomInput) {
  fuzz(
      ui_seeds(), [](const Bytes& b) { return decode_ui_message(b); },
      [](const UiMessage& m) { return encode_ui_message(m); }, 20240611);
}

TEST(FuzzTest, HostMessageDecoderSurvivesRandomInput) {
  fuzz(
      host_seeds(), [](const Bytes& b) { return decode_host_message(b); },
      [](const HostMessage& m) { return encode_host_message(m); }, 7);
}

}  // namespace
}  // namespace vantrell::protocol
