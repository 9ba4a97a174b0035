#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client-core/yaml/yaml_value.hpp"

using namespace vantrell::core;

namespace {

std::vector<std::string> keys_of(const YamlMapping& m) {
  std::vector<std::string> out;
  for (const auto& e : m)
    out.push_back(e.key.as_string());
  return out;
}

// Every entry must be found at its own position: the hash index of large
// mappings has to follow every set and swap removal.
void expect_consistent(const YamlMapping& m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    const YamlEntry& e = m.entry(i);
    ASSERT_EQ(m.position(e.key), i) << "key " << e.key.as_string();
    ASSERT_EQ(m.position(e.key.as_string()), i);
    ASSERT_EQ(m.find(e.key.as_string()), &e.value);
  }
}

class MappingOrder : public ::testing::TestWithParam<std::size_t> {};

// Small mappings search their entries, large ones keep a hash index; both
// must give the same order rules.
TEST_P(MappingOrder, SetKeepsPlaceAppendsAndSwapRemoves) {
  const std::size_t n = GetParam();
  YamlMapping m;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < n; ++i) {
    expected.push_back("k" + std::to_string(i));
    m.set(expected.back(), YamlValue(static_cast<int>(i)));
  }

  // Setting an existing key keeps its place and replaces the value.
  m.set("k1", "changed");
  EXPECT_EQ(keys_of(m), expected);
  EXPECT_EQ(*m.find("k1"), YamlValue("changed"));

  // A new key goes to the end.
  m.set(std::string("new"), true);
  expected.push_back("new");
  EXPECT_EQ(keys_of(m), expected);

  // Removing moves the last key into the removed key's place.
  auto removed = m.remove("k0");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, YamlValue(0));
  expected[0] = "new";
  expected.pop_back();
  EXPECT_EQ(keys_of(m), expected);
  expect_consistent(m);

  // Removing the last entry moves nothing; an absent key changes nothing.
  m.remove(expected.back());
  expected.pop_back();
  EXPECT_FALSE(m.remove("absent").has_value());
  EXPECT_EQ(keys_of(m), expected);
  expect_consistent(m);

  // Taken out and put back: the key ends up last.
  auto taken = m.remove("k1");
  m.set("k1", std::move(*taken));
  EXPECT_EQ(m.entry(m.size() - 1).key, YamlValue("k1"));
  EXPECT_EQ(*m.find("k1"), YamlValue("changed"));
  expect_consistent(m);

  // A copy is independent of the original.
  YamlMapping copy = m;
  copy.set("k1", 5);
  copy.remove(expected[0]);
  EXPECT_EQ(*m.find("k1"), YamlValue("changed"));
  EXPECT_NE(m.find(expected[0]), nullptr);
  expect_consistent(copy);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MappingOrder, ::testing::Values(3, 16, 17, 40),
                         [](const auto& info) { return "n" + std::to_string(info.param); });

TEST(YamlMapping, KeysOfDifferentKindsAreDifferentKeys) {
  for (std::size_t filler : {0, 30}) {
    YamlMapping m;
    for (std::size_t i = 0; i < filler; ++i)
      m.set("f" + std::to_string(i), nullptr);
    m.set(YamlValue("1"), "string");
    m.set(YamlValue(1), "integer");
    m.set(YamlValue(1.0), "float");
    m.set(YamlValue(true), "bool");
    m.set(YamlValue(), "null");
    m.set(YamlValue(YamlSequence{YamlValue(1), YamlValue("a")}), "sequence");
    EXPECT_EQ(m.size(), filler + 6);
    EXPECT_EQ(*m.find("1"), YamlValue("string"));
    EXPECT_EQ(*m.find(YamlValue(1)), YamlValue("integer"));
    EXPECT_EQ(*m.find(YamlValue(1.0)), YamlValue("float"));
    EXPECT_EQ(*m.find(YamlValue(true)), YamlValue("bool"));
    EXPECT_EQ(*m.find(YamlValue()), YamlValue("null"));
    EXPECT_EQ(*m.find(YamlValue(YamlSequence{YamlValue(1), YamlValue("a")})),
              YamlValue("sequence"));
    EXPECT_EQ(m.find(YamlValue(YamlSequence{YamlValue("1"), YamlValue("a")})), nullptr);
    // A key's quoting is not part of the key.
    EXPECT_EQ(*m.find(YamlValue("1", YamlScalarStyle::double_quoted)), YamlValue("string"));
    // Setting through another spelling keeps the stored key.
    m.set(YamlValue("1", YamlScalarStyle::single_quoted), "again");
    EXPECT_EQ(m.entry(filler).key.as_yaml_string().style, YamlScalarStyle::any);
  }
}

TEST(YamlValue, IntegersAndFloatsCompareByValue) {
  EXPECT_EQ(YamlValue(-0L), YamlValue(0U));
  EXPECT_EQ(YamlValue(std::uint64_t{5}), YamlValue(5));
  EXPECT_FALSE(YamlValue(5) == YamlValue(5.0));
  EXPECT_EQ(YamlValue(std::nan("")), YamlValue(std::nan("")));
  EXPECT_EQ(YamlValue(-1).as_u64(), std::nullopt);
  EXPECT_EQ(YamlValue(std::uint64_t{1} << 63).as_i64(), std::nullopt);
}

}  // namespace
