#include <gtest/gtest.h>
#include "client-core/codec/json.hpp"
using namespace vantrell::core;
struct R {
  std::uint16_t a;
  std::string b;
  std::optional<bool> c;
};
template <>
struct vantrell::core::codec::RecordDescription<R> {
  static constexpr std::string_view name = "R";
  static constexpr auto fields = std::make_tuple(
      codec::field<&R::a>("a"), codec::field<&R::b>("b").defaulted(), codec::field<&R::c>("c"));
};
TEST(Smoke, Basic) {
  auto r = decode_json<R>(R"({"a": 5, "b": "x"})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->a, 5);
  EXPECT_EQ(*encode_json(*r), R"({"a":5,"b":"x","c":null})");
  EXPECT_EQ(decode_json<R>("{}").error().text(), "missing field `a` at line 1 column 2");
}
