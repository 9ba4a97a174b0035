#include "client-core/yaml_exchange/yaml_action.hpp"

#include <gtest/gtest.h>

#include "client-core/yaml_exchange/yaml_reply.hpp"
#include "decode_helpers.hpp"

namespace vantrell::core::yaml_exchange {
namespace {

using test_support::decoded;
using test_support::message_of;

std::string action_error(std::string_view json) {
  auto action = decode_action(json);
  return action ? std::string("accepted") : action.error().message;
}

constexpr char kChange[] = R"({"text":"x","enabled":true,"revision":"r1","expected_enabled":true})";

TEST(YamlAction, UnitVariantsInEveryForm) {
  for (const char* json :
       {R"({"action":"open-override"})", R"({"action":"open-override","data":null})",
        R"({"action":{"open-override":null}})", R"(["stop-external",null])"}) {
    auto action = decode_action(json);
    ASSERT_TRUE(action) << json << ": " << action.error().text();
  }
  EXPECT_EQ(*encode_action(action::OpenOverride{}), R"({"action":"open-override"})");
  EXPECT_EQ(*encode_action(action::StopExternal{}), R"({"action":"stop-external"})");
}

TEST(YamlAction, ContentMayComeFirstAndUnknownMembersAreSkipped) {
  EXPECT_EQ(decode_action(R"({"data":"x","action":"poll-external"})").value(),
            Action(action::PollExternal{"x"}));
  const auto apply =
      decode_action(std::string(R"({"action":"apply","note":1,"data":)") + kChange + "}");
  ASSERT_TRUE(apply) << apply.error().text();
  EXPECT_EQ(std::get<action::Apply>(*apply).change, (Change{"x", true, "r1", true}));
  const Action check = action::Check{Change{"x", true, "r1", true}};
  EXPECT_EQ(*encode_action(check), std::string(R"({"action":"check","data":)") + kChange + "}");
  const Action write = action::WriteExternal{Change{"y", false, "r", true}, true};
  EXPECT_EQ(decode_action(*encode_action(write)).value(), write);
  const Action source = action::Source{
      SourceRequest{"p", SourceView::runtime, true, source_position::Line{3}, "rev"}};
  EXPECT_EQ(*encode_action(source),
            R"({"action":"source","data":{"profile":"p","view":"runtime","show_credentials":true,)"
            R"("position":{"line":3},"revision":"rev"}})");
  EXPECT_EQ(decode_action(*encode_action(source)).value(), source);
}

struct Refused {
  const char* name;
  std::string json;
  const char* message;
};

class RefusedAction : public testing::TestWithParam<Refused> {};

TEST_P(RefusedAction, WithTheCodecText) {
  EXPECT_EQ(action_error(GetParam().json), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAction,
    testing::Values(
        Refused{"unit_with_map", R"({"action":"open-override","data":{}})",
                "invalid type: map, expected unit variant Action::OpenOverride"},
        Refused{"tag_not_text", R"({"action":1})", "expected value"},
        Refused{"no_data", R"({"action":"check"})", "missing field `data`"},
        Refused{"no_tag", R"({"data":"x"})", "missing field `action`"},
        Refused{"tag_twice", R"({"action":"open-override","action":"open-override"})",
                "duplicate field `action`"},
        Refused{"unknown", R"({"action":"close"})",
                "unknown variant `close`, expected one of `open-override`, `source`, `check`, "
                "`apply`, `open-external`, `poll-external`, `stop-external`, `write-external`"},
        Refused{"array_tag_only", R"(["stop-external"])",
                "invalid length 1, expected adjacently tagged enum Action"},
        Refused{"array_empty", R"([])", "invalid length 0, expected adjacently tagged enum Action"},
        Refused{"number", R"(3)",
                "invalid type: integer `3`, expected adjacently tagged enum Action"},
        Refused{"write_without_apply",
                std::string(R"({"action":"write-external","data":{"change":)") + kChange + "}}",
                "missing field `apply`"},
        Refused{"incomplete_change",
                R"({"action":"check","data":{"text":"x","enabled":true,"revision":"r"}})",
                "missing field `expected_enabled`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SourceRecords, RequestDefaultsAndForms) {
  const auto request =
      decoded<SourceRequest>(R"({"profile":"p","view":"original","position":{"from":0}})");
  EXPECT_FALSE(request.show_credentials);
  EXPECT_FALSE(request.revision);
  EXPECT_EQ(
      encode_json(request).value(),
      R"({"profile":"p","view":"original","show_credentials":false,"position":{"from":0},"revision":null})");
  EXPECT_EQ(message_of<SourceRequest>(R"({"profile":"p","position":{"from":0}})"),
            "missing field `view`");
  EXPECT_EQ(
      message_of<SourceRequest>(R"({"profile":"p","view":"Original","position":{"from":0}})"),
      "unknown variant `Original`, expected one of `original`, `original-revealed`, `runtime`");
  EXPECT_EQ(message_of<SourcePosition>(R"("line")"),
            "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(message_of<SourcePosition>(R"({"line":-1})"),
            "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(decoded<SourcePosition>(R"({"find":{"query":"a","from":3}})"),
            SourcePosition(source_position::Find{"a", 3, false}));
  EXPECT_EQ(encode_json(SourcePosition(source_position::Find{"a", 3, false})).value(),
            R"({"find":{"query":"a","from":3,"previous":false}})");
  EXPECT_EQ(message_of<SourceRequest>(R"(["p","original"])"),
            "invalid length 3, expected struct Request with 5 elements");
  EXPECT_EQ(message_of<SourceRequest>(R"(["p","original",false,{"from":1}])"),
            "invalid length 4, expected struct Request with 5 elements");
  EXPECT_EQ(decoded<SourceRequest>(R"(["p","runtime",true,{"before":9},null])").position,
            SourcePosition(source_position::Before{9}));
}

TEST(SourceRecords, PageForms) {
  SourcePage page{"a", 3, 4, 9, 2, "r", false, std::nullopt, false, std::nullopt};
  EXPECT_EQ(encode_json(page).value(),
            R"({"text":"a","start":3,"end":4,"total":9,"first_line":2,"revision":"r",)"
            R"("applied":false,"selected":null,"match_missing":false,"matches":null})");
  page.selected = std::pair<std::uint64_t, std::uint64_t>{4, 9};
  EXPECT_NE(encode_json(page).value().find(R"("selected":[4,9])"), std::string::npos);
  EXPECT_EQ(message_of<SourcePage>(R"({"text":"a","start":0,"end":1,"total":1,"revision":"r",)"
                                   R"("applied":true,"match_missing":false})"),
            "missing field `first_line`");
  EXPECT_EQ(message_of<SourcePage>(R"({"text":"a","start":0,"end":1,"total":1,"first_line":1,)"
                                   R"("revision":"r","applied":true,"match_missing":false,)"
                                   R"("selected":[1]})"),
            "invalid length 1, expected a tuple of size 2");
  const Reply reply = reply::Source{page};
  EXPECT_EQ(decode_reply(*encode_reply(reply)).value(), reply);
  EXPECT_EQ(*encode_reply(reply::ExternalUnchanged{}), R"({"reply":"external-unchanged"})");
}

TEST(DocumentRecords, ValueFormSortsKeysAndTextFormKeepsTheirOrder) {
  const OverrideDocument document{"t", true, "r"};
  EXPECT_EQ(encode_json(document).value(), R"({"text":"t","enabled":true,"revision":"r"})");
  EXPECT_EQ(encode_json(to_json_value(document).value()).value(),
            R"({"enabled":true,"revision":"r","text":"t"})");
  EXPECT_EQ(message_of<Change>(R"({"text":"x","enabled":true,"revision":"r"})"),
            "missing field `expected_enabled`");
  EXPECT_EQ(encode_json(decoded<IoFailure>(R"({"kind":"k","summary":"s"})")).value(),
            R"({"kind":"k","os_code":null,"summary":"s"})");
  EXPECT_EQ(encode_json(FailureDetails{ApplyStage::health_check, std::nullopt}).value(),
            R"({"stage":"health_check","io":null})");
  EXPECT_EQ(message_of<YamlError>(R"({"syntax":{"line":3}})"), "missing field `column`");
  EXPECT_EQ(message_of<YamlError>(R"({"recovery":"gone"})"),
            "unknown variant `gone`, expected one of `restored`, `files_failed`, "
            "`runtime_failed`, `files_and_runtime_failed`");
  EXPECT_EQ(message_of<YamlError>(R"({"parse":1})"),
            "unknown variant `parse`, expected `recovery` or `syntax`");
  EXPECT_EQ(message_of<YamlError>(R"({})"), "expected value");
}

}  // namespace
}  // namespace vantrell::core::yaml_exchange
