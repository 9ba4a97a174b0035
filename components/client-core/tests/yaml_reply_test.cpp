#include "client-core/yaml_exchange/yaml_reply.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrell::core::yaml_exchange {
namespace {

TEST(YamlReply, ContentMayComeBeforeTheTag) {
  const auto reply = decode_reply(R"({"data":null,"reply":"valid"})");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(std::holds_alternative<reply::Valid>(*reply));
}

struct BadReply {
  const char* name;
  const char* json;
  const char* error_part;
};

class RefusedReply : public testing::TestWithParam<BadReply> {};

TEST_P(RefusedReply, FailsWithTheCodecError) {
  const auto reply = decode_reply(GetParam().json);
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().text().find(GetParam().error_part), std::string::npos)
      << reply.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReply,
    testing::Values(
        BadReply{"saved_without_data", R"({"reply":"saved"})", "missing field `data`"},
        BadReply{"unknown_tag", R"({"reply":"closed"})", "unknown variant"},
        BadReply{"no_tag", R"({"data":"x"})", "missing field `reply`"},
        BadReply{"tag_twice", R"({"reply":"valid","reply":"valid"})", "duplicate field"},
        BadReply{"page_without_applied",
                 R"({"reply":"source","data":{"text":"a","start":0,"end":1,"total":1,)"
                 R"("first_line":1,"revision":"r","match_missing":false}})",
                 "missing field `applied`"},
        BadReply{"selected_as_object",
                 R"({"reply":"source","data":{"text":"a","start":0,"end":1,"total":1,)"
                 R"("first_line":1,"revision":"r","applied":true,"match_missing":false,)"
                 R"("selected":{"a":1}}})",
                 "invalid type"},
        BadReply{"negative_offset",
                 R"({"reply":"source","data":{"text":"a","start":-1,"end":1,"total":1,)"
                 R"("first_line":1,"revision":"r","applied":true,"match_missing":false}})",
                 "invalid value"},
        BadReply{"text_after_value", R"({"reply":"valid"} x)", "trailing characters"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YamlReply, PageReadsWithAndWithoutOptionalFields) {
  const auto bare =
      decode_reply(R"({"reply":"source","data":{"text":"a: 1\n","start":0,"end":5,"total":5,)"
                   R"("first_line":1,"revision":"r1","applied":true,"match_missing":false}})");
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  const auto& page = std::get<reply::Source>(*bare).page;
  EXPECT_EQ(page.selected, std::nullopt);
  EXPECT_EQ(page.matches, std::nullopt);

  const auto full = decode_reply(
      R"({"reply":"source","data":{"text":"a","start":3,"end":4,"total":9,"first_line":2,)"
      R"("revision":"r1","applied":false,"selected":[0,1],"match_missing":false,)"
      R"("matches":{"current":1,"total":3}}}  )");
  ASSERT_TRUE(full.has_value()) << full.error().text();
  const auto& p = std::get<reply::Source>(*full).page;
  EXPECT_EQ(p.selected, (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(p.matches, (Matches{1, 3}));
}

TEST(YamlReply, WritesTheTagFirstAndReadsBack) {
  const Reply saved = reply::ExternalSaved{"r2", false};
  const auto text = encode_reply(saved);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"reply":"external-saved","data":{"revision":"r2","closed":false}})");
  EXPECT_EQ(decode_reply(*text), saved);
  EXPECT_EQ(*encode_reply(reply::Valid{}), R"({"reply":"valid"})");
  EXPECT_EQ(*encode_reply(reply::Saved{"x"}), R"({"reply":"saved","data":"x"})");
}

}  // namespace
}  // namespace vantrell::core::yaml_exchange
