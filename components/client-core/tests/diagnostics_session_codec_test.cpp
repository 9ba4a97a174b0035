// The measurement diagnostics with their map keys, the YAML failure union of
// the control reply, and the two restore records of the data directory: the
// desktop session record and the system proxy journal.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client-core/config/documents.hpp"
#include "client-core/detection/measurement_diagnostic.hpp"
#include "client-core/session/gui_session_record.hpp"
#include "client-core/session/proxy_journal.hpp"
#include "decode_helpers.hpp"

namespace vantrell::core {
namespace {

using controller::MeasurementCode;
using controller::MeasurementFailure;
using test_support::decoded;
using test_support::message_of;

std::string diagnostic_with(std::string_view statuses) {
  return std::string(R"({"schema":1,"scope":"s","started_at":"t","duration_ms":1,"phase":"p",)"
                     R"("completed":true,"probe_timeout_ms":5000,"concurrency":2,"attempted":1,)"
                     R"("succeeded":1,"node_failures":0,"request_failures":0,"targets":[],)"
                     R"("codes":{},"http_statuses":)") +
         std::string(statuses) + "}";
}

// --- measurement diagnostics ---------------------------------------------------------

TEST(MeasurementJson, FailureAndDiagnosticForms) {
  auto failure = decoded<MeasurementFailure>(R"({"code":"node_timeout"})");
  EXPECT_FALSE(failure.http_status);
  EXPECT_EQ(encode_json(failure).value(), R"({"code":"node_timeout","http_status":null})");
  EXPECT_EQ(message_of<MeasurementFailure>(R"({"http_status":404})"), "missing field `code`");
  EXPECT_EQ(message_of<MeasurementFailure>(R"(["node_timeout"])"),
            "invalid length 1, expected struct MeasurementFailure with 2 elements");

  auto diagnostic = decoded<MeasurementDiagnostic>(diagnostic_with("{}"));
  EXPECT_FALSE(diagnostic.failure);
  EXPECT_EQ(message_of<MeasurementDiagnostic>("{}"), "missing field `schema`");
  std::string without_targets = diagnostic_with("{}");
  without_targets.replace(without_targets.find(R"("targets":[],)"), 13, "");
  EXPECT_EQ(message_of<MeasurementDiagnostic>(without_targets), "missing field `targets`");
}

TEST(MeasurementJson, SetsAndMapsWrittenInTheirOrder) {
  std::string text = diagnostic_with(R"({"502":1,"404":2,"1000":3})");
  text.replace(text.find(R"("targets":[])"), 12, R"("targets":["b","a","b"])");
  text.replace(text.find(R"("codes":{})"), 10, R"("codes":{"query_failed":1,"node_timeout":2})");
  auto diagnostic = decoded<MeasurementDiagnostic>(text);
  EXPECT_EQ(diagnostic.targets.size(), 2u);

  const std::string compact = encode_json(diagnostic).value();
  EXPECT_NE(compact.find(R"("targets":["a","b"])"), std::string::npos) << compact;
  EXPECT_NE(compact.find(R"("codes":{"node_timeout":2,"query_failed":1})"), std::string::npos);
  EXPECT_NE(compact.find(R"("http_statuses":{"404":2,"502":1,"1000":3})"), std::string::npos);
  EXPECT_NE(compact.find(R"("failure":null})"), std::string::npos);
  EXPECT_EQ(decoded<MeasurementDiagnostic>(compact), diagnostic);

  // In memory the keys sort as text.
  diagnostic.codes[MeasurementCode::controller_authentication] = 4;
  const std::string sorted = codec::json_value_compact_text(to_json_value(diagnostic).value());
  EXPECT_TRUE(sorted.starts_with(R"({"attempted":1,"codes":{"controller_authentication":4,)"))
      << sorted;
  EXPECT_NE(sorted.find(R"("http_statuses":{"1000":3,"404":2,"502":1})"), std::string::npos);
  EXPECT_TRUE(sorted.ends_with(R"("succeeded":1,"targets":["a","b"]})")) << sorted;

  // A repeated key keeps the later count.
  EXPECT_EQ(
      decoded<MeasurementDiagnostic>(diagnostic_with(R"({"404":2,"404":3})")).http_statuses.at(404),
      3u);
}

struct KeyCase {
  const char* name;
  const char* statuses;
  const char* message;
};

class StatusKeyRefusal : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StatusKeyRefusal, Message) {
  EXPECT_EQ(message_of<MeasurementDiagnostic>(diagnostic_with(GetParam().statuses)),
            GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusKeyRefusal,
    ::testing::Values(
        KeyCase{"Letters", R"({"x404":1})", "invalid value: expected key to be a number in quotes"},
        KeyCase{"Empty", R"({"":1})", "invalid value: expected key to be a number in quotes"},
        KeyCase{"LeadingSpace", R"({" 404":1})",
                "invalid value: expected key to be a number in quotes"},
        KeyCase{"Fraction", R"({"404.0":1})", "invalid type: floating point `404.0`, expected u16"},
        KeyCase{"Exponent", R"({"4e2":1})", "invalid type: floating point `400.0`, expected u16"},
        KeyCase{"Large", R"({"70000":1})", "invalid value: integer `70000`, expected u16"},
        KeyCase{"Negative", R"({"-1":1})", "invalid value: integer `-1`, expected u16"},
        KeyCase{"LeadingZero", R"({"0404":1})", "invalid number"},
        KeyCase{"Trailing", R"({"404x":1})", "expected `\"`"},
        KeyCase{"CountRange", R"({"404":-1})", "invalid value: integer `-1`, expected usize"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasurementJson, CodeSpellings) {
  std::string text = diagnostic_with("{}");
  text.replace(text.find(R"("codes":{})"), 10, R"("codes":{"Node_timeout":1})");
  EXPECT_EQ(message_of<MeasurementDiagnostic>(text),
            "unknown variant `Node_timeout`, expected one of `node_timeout`, `node_failed`, "
            "`controller_connect`, `controller_timeout`, `controller_authentication`, "
            "`controller_http`, `controller_response`, `missing_node`, `invalid_probe`, "
            "`query_failed`");
  EXPECT_EQ(
      decoded<MeasurementDiagnostic>(diagnostic_with(R"({"0":1,"65535":2})")).http_statuses.size(),
      2u);
}

// --- YAML failures of the control reply -------------------------------------------------

TEST(YamlErrorJson, FormsAndRefusals) {
  EXPECT_EQ(std::get<SyntaxLocation>(decoded<YamlError>(R"({"syntax":{"line":3,"column":7}})")),
            (SyntaxLocation{3, 7}));
  EXPECT_EQ(std::get<RollbackOutcome>(decoded<YamlError>(R"({"recovery":{"files_failed":null}})")),
            RollbackOutcome::files_failed);
  EXPECT_EQ(encode_json(YamlError(RollbackOutcome::restored)).value(),
            R"({"recovery":"restored"})");
  EXPECT_EQ(message_of<YamlError>(R"({"syntax":{"line":3}})"), "missing field `column`");
  EXPECT_EQ(message_of<YamlError>(R"("recovery")"),
            "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(message_of<YamlError>(R"({"recovery":"gone"})"),
            "unknown variant `gone`, expected one of `restored`, `files_failed`, "
            "`runtime_failed`, `files_and_runtime_failed`");
  EXPECT_EQ(message_of<YamlError>(R"({"parse":1})"),
            "unknown variant `parse`, expected `recovery` or `syntax`");
  EXPECT_EQ(message_of<YamlError>("{}"), "expected value");
  EXPECT_EQ(syntax_location_text({3, 7}), "全局覆写 YAML 格式错误 · 3:7");
}

// --- desktop session record ----------------------------------------------------------------

TEST(GuiSessionRecordJson, CompactAndRefusals) {
  gui_session::Record record{4242, "0f8fad5b-d9cb-469f-a165-70867728950e"};
  EXPECT_EQ(encode_json(record).value(),
            R"({"pid":4242,"nonce":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  EXPECT_EQ(decoded<gui_session::Record>(R"([7, "n"])"), (gui_session::Record{7, "n"}));
  EXPECT_EQ(message_of<gui_session::Record>(R"({"pid":1})"), "missing field `nonce`");
  EXPECT_EQ(message_of<gui_session::Record>(R"({"pid":-1,"nonce":"n"})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(message_of<gui_session::Record>(R"([7])"),
            "invalid length 1, expected struct Record with 2 elements");
}

// --- system proxy journal ---------------------------------------------------------------------

TEST(ProxyJournalJson, PrettyWithSortedKeys) {
  system_proxy::Journal journal;
  journal.original["org.gnome.system.proxy|mode"] =
      system_proxy::ProxySettingValue(system_proxy::Text{"'manual'"});
  EXPECT_EQ(encode_json_pretty(journal).value(),
            "{\n"
            "  \"original\": {\n"
            "    \"org.gnome.system.proxy|mode\": {\n"
            "      \"Text\": \"'manual'\"\n"
            "    }\n"
            "  },\n"
            "  \"owned\": {}\n"
            "}");

  journal.owned["org.gnome.system.proxy|mode"] = std::nullopt;
  journal.owned["kde|ProxyType"] = system_proxy::ProxySettingValue(system_proxy::Number{1});
  const std::string text = encode_json_pretty(journal).value();
  EXPECT_LT(text.find("kde|ProxyType"), text.find("\"org.gnome.system.proxy|mode\": null"));
  EXPECT_EQ(decoded<system_proxy::Journal>(text), journal);
}

TEST(ProxyJournalJson, Refusals) {
  EXPECT_EQ(decoded<system_proxy::Journal>(R"({"original":{},"owned":{}})"),
            system_proxy::Journal{});
  EXPECT_EQ(message_of<system_proxy::Journal>(R"({"original":{}})"), "missing field `owned`");
  auto entry = [](std::string_view value) {
    return message_of<system_proxy::Journal>(std::string(R"({"original":{"k":)") +
                                             std::string(value) + R"(},"owned":{}})");
  };
  EXPECT_EQ(entry(R"({"text":"x"})"), "unknown variant `text`, expected `Text` or `Number`");
  EXPECT_EQ(entry(R"("Text")"), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(entry(R"({"Number":4294967296})"), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(entry(R"({"Text":"a","Number":1})"), "expected value");
  EXPECT_EQ(entry("null"), "accepted");
}

}  // namespace
}  // namespace vantrell::core
