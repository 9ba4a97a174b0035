// The action code table and its argument parse rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop-protocol/actions/ui_action.hpp"

namespace vantrell::protocol {
namespace {

TEST(UiActionTableTest, NamesAreUniqueAndFindTheirCode) {
  std::set<std::string_view> names;
  for (const auto& info : kUiActionTable) {
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_EQ(ui_action_from_name(info.name), info.code);
  }
  EXPECT_EQ(ui_action_from_name("no_such_action"), std::nullopt);
  EXPECT_EQ(ui_action_info(UiAction::confirm_top_dialog).name, "confirm_top_dialog");
  EXPECT_EQ(static_cast<int>(UiAction::cancel_top_dialog), 129);
  EXPECT_EQ(static_cast<int>(UiAction::cancel_top_dialog_alt), 130);
  EXPECT_EQ(static_cast<int>(UiAction::export_theme_agent_guide), 144);
  EXPECT_EQ(ui_action_from_code(144), UiAction::export_theme_agent_guide);
  EXPECT_EQ(ui_action_from_code(145), std::nullopt);
}

// The 64 codes of the lock set, as listed apart from the table.
TEST(UiActionTableTest, ProtectionLockedActionsAreTheListedCodes) {
  std::vector<int> expected = {5, 6, 11, 21, 35, 85, 91, 126, 135};
  for (int c = 16; c <= 20; ++c)
    expected.push_back(c);
  for (int c = 23; c <= 30; ++c)
    expected.push_back(c);
  for (int c = 38; c <= 49; ++c)
    expected.push_back(c);
  for (int c = 51; c <= 59; ++c)
    expected.push_back(c);
  for (int c = 100; c <= 111; ++c)
    expected.push_back(c);
  for (int c = 115; c <= 123; ++c)
    expected.push_back(c);
  std::sort(expected.begin(), expected.end());

  std::vector<int> actual;
  for (const auto code : PROTECTION_LOCKED_ACTIONS)
    actual.push_back(static_cast<int>(code));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.size(), 64u);
  EXPECT_EQ(ui_action_info(UiAction::set_claude_protection).lock, ProtectionLock::off_only);
}

struct UnsignedCase {
  std::string text;
  std::optional<std::uint64_t> value;
};

class ParseUnsignedTest : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(ParseUnsignedTest, ReadsDecimalWithOptionalPlus) {
  EXPECT_EQ(parse_unsigned(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUnsignedTest,
    ::testing::Values(UnsignedCase{"10", 10}, UnsignedCase{"+3", 3}, UnsignedCase{"00", 0},
                      UnsignedCase{" 3", std::nullopt}, UnsignedCase{"3 ", std::nullopt},
                      UnsignedCase{"", std::nullopt}, UnsignedCase{"+", std::nullopt},
                      UnsignedCase{"-1", std::nullopt}, UnsignedCase{"x", std::nullopt},
                      UnsignedCase{"18446744073709551615",
                                   std::numeric_limits<std::uint64_t>::max()},
                      UnsignedCase{"18446744073709551616", std::nullopt}));

struct SignedCase {
  std::string text;
  std::optional<std::int64_t> value;
};

class ParseSignedTest : public ::testing::TestWithParam<SignedCase> {};

TEST_P(ParseSignedTest, ReadsDecimalWithOptionalSign) {
  EXPECT_EQ(parse_signed(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSignedTest,
    ::testing::Values(SignedCase{"-4", -4}, SignedCase{"+4", 4}, SignedCase{"4", 4},
                      SignedCase{"-", std::nullopt}, SignedCase{"+-1", std::nullopt},
                      SignedCase{"--1", std::nullopt}, SignedCase{"", std::nullopt},
                      SignedCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                      SignedCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                      SignedCase{"9223372036854775808", std::nullopt},
                      SignedCase{"-9223372036854775809", std::nullopt}));

TEST(TrueTestTest, OnlyTheExactTextIsTrue) {
  EXPECT_TRUE(true_test("true"));
  EXPECT_FALSE(true_test("TRUE"));
  EXPECT_FALSE(true_test("true "));
  EXPECT_FALSE(true_test("1"));
  EXPECT_FALSE(true_test(""));
}

}  // namespace
}  // namespace vantrell::protocol
