// The records of the local control protocol: the endpoint record, requests,
// replies with their raw result, the status records, the 45 commands and the
// rule edits, read and written in their exact JSON forms.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/config/settings.hpp"
#include "client-core/control/command.hpp"
#include "client-core/control/protocol.hpp"
#include "client-core/control/status.hpp"
#include "decode_helpers.hpp"

namespace vantrell::core::control {
namespace {

using test_support::decoded;
using test_support::message_of;

Command command(std::string_view text) {
  auto r = decode_json<Command>(text);
  EXPECT_TRUE(r) << text << ": " << r.error().text();
  return r.value_or(Command{});
}

std::string settings_json() {
  return encode_json(Settings{}).value();
}

// --- endpoint ---------------------------------------------------------------------

TEST(EndpointJson, CompactInFieldOrderAndBack) {
  Endpoint endpoint{std::string(64, 'a'), 3, 4242, 40000, Owner::daemon};
  const std::string text = encode_json(endpoint).value();
  EXPECT_EQ(text, R"({"protocol":3,"port":40000,"pid":4242,"owner":"daemon","token":")" +
                      std::string(64, 'a') + R"("})");
  EXPECT_EQ(decoded<Endpoint>(text), endpoint);
  // An owner written as a one-member object, the array form, an extra key.
  EXPECT_EQ(decoded<Endpoint>(R"({"protocol":4,"port":1,"pid":2,"owner":{"gui":null},"token":"t"})")
                .owner,
            Owner::gui);
  EXPECT_EQ(decoded<Endpoint>(R"([3, 1, 2, "gui", "t"])").token, "t");
  EXPECT_EQ(
      decoded<Endpoint>(R"({"protocol":3,"port":1,"pid":2,"owner":"gui","token":"t","x":1})").port,
      1);
}

struct RefusalCase {
  const char* name;
  const char* text;
  const char* message;
};

class EndpointRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EndpointRefusal, Message) {
  EXPECT_EQ(message_of<Endpoint>(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointRefusal,
    ::testing::Values(
        RefusalCase{"OwnerCase", R"({"protocol":3,"port":1,"pid":2,"owner":"GUI","token":"t"})",
                    "unknown variant `GUI`, expected `gui` or `daemon`"},
        RefusalCase{"PortRange", R"({"protocol":3,"port":65536,"pid":2,"owner":"gui","token":"t"})",
                    "invalid value: integer `65536`, expected u16"},
        RefusalCase{"ShortArray", R"([3, 1, 2, "gui"])",
                    "invalid length 4, expected struct Endpoint with 5 elements"},
        RefusalCase{"MissingToken", R"({"protocol":3,"port":1,"pid":2,"owner":"gui"})",
                    "missing field `token`"},
        RefusalCase{"DuplicatePort",
                    R"({"protocol":3,"port":1,"port":1,"pid":2,"owner":"gui","token":"t"})",
                    "duplicate field `port`"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- request and reply ------------------------------------------------------------

TEST(RequestJson, SerializedAndRead) {
  Request request{3, "tok", command::Select{"G", "N"}};
  const std::string text = serialize_control_request(request).value();
  EXPECT_EQ(
      text,
      R"({"protocol":3,"token":"tok","operation":{"command":"select","group":"G","node":"N"}})");
  EXPECT_EQ(decoded<Request>(text), request);
  EXPECT_EQ(message_of<Request>(R"({"protocol":3,"token":"t"})"), "missing field `operation`");
  EXPECT_EQ(decoded<Request>(R"({"protocol":3,"token":"t","client":"x","operation":["stop"]})")
                .operation.index(),
            3u);
  EXPECT_EQ(message_of<Request>(R"([3, "t"])"),
            "invalid length 2, expected struct Request with 3 elements");
}

TEST(ReplyJson, RawResultKeptByteForByte) {
  auto reply = decoded<Reply>(R"({"result": { "a" : 1 } ,"error":null})");
  EXPECT_EQ(reply.result.text, R"({ "a" : 1 })");
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(decoded<Reply>(R"({"result":null})").result.text, "null");
  EXPECT_EQ(message_of<Reply>(R"({"error":"x"})"), "missing field `result`");
  EXPECT_EQ(message_of<Reply>("[null]"), "invalid length 1, expected struct Reply with 4 elements");
  auto pair = decoded<Reply>("[null, null]");
  EXPECT_EQ(pair.result.text, "null");
  EXPECT_FALSE(pair.error);
  EXPECT_FALSE(pair.yaml_error);
  EXPECT_FALSE(decoded<Reply>(R"({"result":1,"error":"e","yaml_error":null})").yaml_error);
}

TEST(ReplyJson, WrittenWithYamlFailuresOnlyWhenSet) {
  OutgoingReply ok{JsonValue(), std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(encode_json(ok).value(), R"({"result":null,"error":null})");

  OutgoingReply failed{JsonValue(), std::string("x"), std::nullopt, std::nullopt};
  EXPECT_EQ(encode_json(failed).value(), R"({"result":null,"error":"x"})");

  failed.yaml_error = YamlError(SyntaxLocation{3, 7});
  failed.yaml_details = FailureDetails{ApplyStage::health_check, std::nullopt};
  const std::string text = encode_json(failed).value();
  EXPECT_EQ(text, R"({"result":null,"error":"x","yaml_error":{"syntax":{"line":3,"column":7}},)"
                  R"("yaml_details":{"stage":"health_check","io":null}})");
  auto back = decoded<Reply>(text);
  EXPECT_EQ(back.yaml_error, failed.yaml_error);
  EXPECT_EQ(back.yaml_details, failed.yaml_details);
  EXPECT_EQ(
      std::get<RollbackOutcome>(
          *decoded<Reply>(R"({"result":null,"error":"e","yaml_error":{"recovery":"files_failed"}})")
               .yaml_error),
      RollbackOutcome::files_failed);
}

TEST(ReplyJson, ResultForms) {
  // A JSON value keeps its sorted keys; the rule summary is written in its
  // declared order.
  JsonValue::Object object;
  object.insert_or_assign("shutdown", JsonValue(true));
  object.insert_or_assign("a", JsonValue(std::string("b")));
  OutgoingReply value{JsonValue(std::move(object)), std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(encode_json(value).value(), R"({"result":{"a":"b","shutdown":true},"error":null})");

  OutgoingReply summary{RuleDocumentSummary{"p", true, {}}, std::nullopt, std::nullopt,
                        std::nullopt};
  EXPECT_EQ(encode_json(summary).value(),
            R"({"result":{"profile_id":"p","builtin":true,"included":[false,false,false,false,)"
            R"(false]},"error":null})");
}

// --- Meta and Poll ------------------------------------------------------------------

Meta sample_meta() {
  Meta meta;
  meta.view_revision = 7;
  meta.settings = Settings{};
  meta.profiles = {Profile{"id1", "默认直连", "/opt/x/default.yaml", 5, std::nullopt, true}};
  meta.geo = GeoManifest{"v1", 2, std::nullopt, {}};
  meta.running = true;
  meta.version = "0.7.5";
  meta.owner = Owner::daemon;
  meta.executable = "/usr/bin/vnl";
  return meta;
}

TEST(MetaJson, MeasurementsOnlyWhenPresentAndSortedInMemory) {
  Meta meta = sample_meta();
  const std::string text = encode_json(meta).value();
  EXPECT_EQ(text.find("measurements"), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"view_revision":7,"settings":)")) << text;
  EXPECT_EQ(decoded<Meta>(text), meta);

  // The meta command's result: every object's keys in byte order.
  const std::string sorted = codec::json_value_compact_text(to_json_value(meta).value());
  EXPECT_TRUE(sorted.starts_with(R"({"executable":"/usr/bin/vnl","geo":{)")) << sorted;
  EXPECT_TRUE(sorted.ends_with(R"("version":"0.7.5","view_revision":7})")) << sorted;
  EXPECT_EQ(to_json_value(meta).value().as_object().size(), 8u);

  meta.measurements.push_back(MeasurementDiagnostic{});
  EXPECT_EQ(to_json_value(meta).value().as_object().size(), 9u);
  EXPECT_EQ(decoded<Meta>(encode_json(meta).value()), meta);

  // Inside a Poll the Meta keeps its declared order.
  Poll poll{sample_meta(), Snapshot{}};
  EXPECT_TRUE(encode_json(poll).value().starts_with(R"({"meta":{"view_revision":7,)"));
  EXPECT_EQ(decoded<Poll>(encode_json(poll).value()), poll);
}

TEST(MetaJson, DefaultsMissingKeysAndTheBuiltinRule) {
  const std::string settings = settings_json();
  auto meta =
      decoded<Meta>(R"({"settings":)" + settings +
                    R"(,"profiles":[{"id":"a","name":"默认直连","source":"/r/default.yaml",)"
                    R"("updated":1,"usage":null}],"geo":{"version":"v","updated":1,"files":[]},)"
                    R"("running":false,"version":"0.7.5","owner":"gui","executable":"/x"})");
  EXPECT_EQ(meta.view_revision, 0u);
  EXPECT_TRUE(meta.measurements.empty());
  ASSERT_EQ(meta.profiles.size(), 1u);
  EXPECT_TRUE(meta.profiles[0].builtin);
  EXPECT_EQ(message_of<Meta>("{}"), "missing field `settings`");
  EXPECT_EQ(message_of<Meta>(R"({"settings":)" + settings + R"(,"profiles":[]})"),
            "missing field `geo`");
  EXPECT_EQ(message_of<Meta>("[1]"), "invalid length 2, expected struct Meta with 9 elements");
  EXPECT_EQ(message_of<Meta>("[1,[],{},[]]"),
            "invalid length 4, expected struct Meta with 9 elements");
}

// --- status records -------------------------------------------------------------------

TEST(StatusSnapshotJson, OptionalMembersAndDefaults) {
  Snapshot snapshot;
  snapshot.version = "v";
  snapshot.mode = "rule";
  const std::string text = encode_json(snapshot).value();
  EXPECT_EQ(text.find("active_route"), std::string::npos);
  EXPECT_NE(text.find(R"("active_node":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("claude_guard":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("protection_status":{"state":"Off","message":""})"), std::string::npos);
  EXPECT_EQ(decoded<Snapshot>(text), snapshot);

  snapshot.active_route = std::vector<std::string>{"G", "N"};
  snapshot.claude_guard = GuardSnapshot{1, 2, 3, 0, true, "", {Route{"h", "r", "c", "", ""}}};
  snapshot.subscription_failure = UpdateFailure{4, "失败"};
  snapshot.protection_status = Status{ProtectionState::checking, "m"};
  EXPECT_EQ(decoded<Snapshot>(encode_json(snapshot).value()), snapshot);
}

TEST(StatusSnapshotJson, WritesEighteenFieldsAndLeavesAnAbsentRouteOut) {
  Snapshot snapshot;
  snapshot.mode = "rule";
  snapshot.running = true;
  std::string without = encode_json(snapshot).value();
  EXPECT_EQ(without,
            R"({"version":"","mode":"rule","active_node":null,"active_group":null,"tun":false,)"
            R"("system_proxy":false,"proxies":{"proxies":{}},"connections":{"uploadTotal":0,)"
            R"("downloadTotal":0,"connections":[]},"connection_count":0,"rules":{"rules":[]},)"
            R"("upload_rate":0,"download_rate":0,"logs":[],"running":true,"claude_guard":null,)"
            R"("protection_status":{"state":"Off","message":""},"subscription_failure":null})");
  snapshot.active_route = std::vector<std::string>{"Proxy", "hk-2"};
  snapshot.active_node = "hk-2";
  snapshot.subscription_failure = UpdateFailure{3, "订阅定时更新失败"};
  // The time of the connections read is not written.
  snapshot.sampled_at = std::chrono::steady_clock::now();
  std::string with = encode_json(snapshot).value();
  EXPECT_NE(with.find(R"("active_node":"hk-2","active_route":["Proxy","hk-2"],"active_group")"),
            std::string::npos)
      << with;
  EXPECT_NE(with.find(R"("subscription_failure":{"revision":3,"message":"订阅定时更新失败"})"),
            std::string::npos)
      << with;
  EXPECT_EQ(with.find("sampled"), std::string::npos) << with;
  EXPECT_FALSE(decoded<Snapshot>(with).sampled_at);
  EXPECT_EQ(encode_json(Scope::connections).value(), R"("Connections")");
}

TEST(StatusSnapshotJson, Refusals) {
  // Elements 0 to 15 are needed in the array form; position 3 is defaulted.
  EXPECT_EQ(message_of<Snapshot>(R"(["v", "m", null])"),
            "invalid length 4, expected struct Snapshot with 18 elements");
  Snapshot snapshot;
  std::string text = encode_json(snapshot).value();
  std::string without_logs = text;
  without_logs.replace(without_logs.find(R"("logs":[],)"), 10, "");
  EXPECT_EQ(message_of<Snapshot>(without_logs), "missing field `logs`");
  std::string null_status = text;
  null_status.replace(null_status.find(R"({"state":"Off","message":""})"), 28, "null");
  EXPECT_EQ(message_of<Snapshot>(null_status), "invalid type: null, expected struct Status");
  EXPECT_EQ(message_of<ProtectionState>(R"("off")"),
            "unknown variant `off`, expected one of `Off`, `Active`, `Checking`, `Error`");
  EXPECT_EQ(message_of<Scope>(R"("home")"),
            "unknown variant `home`, expected one of `Home`, `Proxies`, `Connections`, `Rules`, "
            "`Logs`, `Claude`, `Other`");
}

TEST(NodesJson, InMemoryOrderAndBack) {
  Nodes nodes{"G", "a", {"a", "b"}, 350, false};
  const std::string sorted = codec::json_value_compact_text(to_json_value(nodes).value());
  EXPECT_EQ(sorted, R"({"group":"G","locked":false,"names":["a","b"],"selected":"a","total":350})");
  EXPECT_EQ(decoded<Nodes>(sorted), nodes);
  EXPECT_EQ(message_of<Nodes>(R"(["G","a",[],1])"),
            "invalid length 4, expected struct Nodes with 5 elements");
}

// --- commands ---------------------------------------------------------------------------

TEST(CommandJson, UnitVariants) {
  EXPECT_TRUE(std::holds_alternative<command::Stop>(command(R"({"command":"stop"})")));
  EXPECT_TRUE(std::holds_alternative<command::Stop>(command(R"({"command":"stop","reason":"x"})")));
  EXPECT_TRUE(std::holds_alternative<command::Stop>(command(R"(["stop"])")));
  EXPECT_EQ(message_of<Command>(R"(["stop", 1])"),
            "invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(encode_json(Command(command::TrayNodes{})).value(), R"({"command":"tray-nodes"})");
}

TEST(CommandJson, EveryTagReadsBackItsVariant) {
  // The union's spellings are the tags, in declaration order.
  const auto& tags = codec::UnionTraits<Command>::spellings;
  ASSERT_EQ(tags.size(), 45u);
  EXPECT_EQ(tags.front(), "meta");
  EXPECT_EQ(tags.back(), "update-commit-terminal");
  for (std::size_t i = 0; i < tags.size(); ++i) {
    Command c;
    codec::UnionTraits<Command>::dispatch(i, [&](auto I) { c.emplace<I()>(); });
    EXPECT_EQ(command_tag(c), tags[i]);
    auto back = decode_json<Command>(encode_json(c).value());
    ASSERT_TRUE(back) << tags[i] << ": " << back.error().text();
    EXPECT_EQ(back->index(), i);
  }
}

TEST(CommandJson, UnknownTagListsAllSpellings) {
  const std::string message = message_of<Command>(R"({"command":"Stop"})");
  EXPECT_TRUE(message.starts_with(
      "unknown variant `Stop`, expected one of `meta`, `snapshot`, `start`, `stop`,"))
      << message;
  EXPECT_TRUE(message.ends_with("`update-selected`, `update-commit-terminal`")) << message;
}

class CommandRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CommandRefusal, Message) {
  EXPECT_EQ(message_of<Command>(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRefusal,
    ::testing::Values(
        RefusalCase{"NumberTag", R"({"command":3})",
                    "invalid type: integer `3`, expected variant identifier"},
        RefusalCase{"EmptyObject", "{}", "missing field `command`"},
        RefusalCase{"EmptyArray", "[]", "missing field `command`"},
        RefusalCase{"BareString", R"("stop")",
                    "invalid type: string \"stop\", expected internally tagged enum Command"},
        RefusalCase{"TwoTags", R"({"command":"stop","command":"stop"})",
                    "duplicate field `command`"},
        RefusalCase{"PortRange", R"({"command":"ports","mixed":65536})",
                    "invalid value: integer `65536`, expected u16"},
        RefusalCase{"SnapshotHeader", R"({"command":"snapshot","scope":"Home"})",
                    "missing field `header`"},
        RefusalCase{"SnapshotScope", R"({"command":"snapshot","header":true})",
                    "missing field `scope`"},
        RefusalCase{"DelayShortArray", R"(["delay", null])",
                    "invalid length 1, expected struct variant Command::Delay with 2 elements"},
        RefusalCase{"PortsLongArray", R"(["ports", 1, 2])",
                    "invalid length 2, expected 1 element in sequence"},
        RefusalCase{"ConfigSetValue", R"({"command":"config-set","key":"dark"})",
                    "missing field `value`"},
        RefusalCase{"SaveRulesRules", R"({"command":"save-rules","id":"p"})",
                    "missing field `rules`"},
        RefusalCase{"RuleOverrides", R"({"command":"rule-overrides"})",
                    "missing field `overrides`"},
        RefusalCase{"ShortcutIndex",
                    R"({"command":"active-shortcut","id":"p","index":-1,"enabled":true})",
                    "invalid value: integer `-1`, expected usize"},
        RefusalCase{"ActionRange",
                    R"({"command":"rule-change","id":"p","change":{"action":6,"rule":"r"}})",
                    "invalid value: integer `6`, expected variant index 0 <= i < 6"},
        RefusalCase{"ActionMissing", R"({"command":"rule-change","id":"p","change":{"rule":"r"}})",
                    "missing field `action`"},
        RefusalCase{"ChangeMissing", R"({"command":"rule-change","id":"p"})",
                    "missing field `change`"},
        RefusalCase{"ChangeKind", R"({"command":"rule-change","id":"p","change":1})",
                    "invalid type: integer `1`, expected internally tagged enum RuleChange"},
        RefusalCase{"UnknownAction",
                    R"({"command":"rule-change","id":"p","change":{"action":"drop"}})",
                    "unknown variant `drop`, expected one of `add`, `edit`, `remove`, `move`, "
                    "`enable`, `shortcut`"},
        RefusalCase{"ProxyMode", R"({"command":"proxy","mode":"TUN"})",
                    "unknown variant `TUN`, expected one of `off`, `system`, `tun`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandJson, FieldRules) {
  // A scope read from the buffered members: its spelling or a one-member
  // object with null.
  auto snapshot = std::get<command::Snapshot>(
      command(R"({"command":"snapshot","scope":{"Rules":null},"header":true})"));
  EXPECT_EQ(snapshot.scope, Scope::rules);
  EXPECT_EQ(message_of<Command>(R"({"command":"snapshot","scope":"home","header":true})"),
            "unknown variant `home`, expected one of `Home`, `Proxies`, `Connections`, `Rules`, "
            "`Logs`, `Claude`, `Other`");

  // The tag need not come first.
  EXPECT_EQ(std::get<command::Ports>(command(R"({"mixed":7890,"command":"ports"})")).mixed, 7890);

  auto import =
      std::get<command::Import>(command(R"({"command":"import","name":"a","source":"b"})"));
  EXPECT_FALSE(import.id);
  EXPECT_FALSE(import.expect_current);
  EXPECT_EQ(encode_json(Command(import)).value(),
            R"({"command":"import","name":"a","source":"b","id":null,"expect_current":false})");

  EXPECT_EQ(encode_json(Command(command::RuleDocument{"p", false})).value(),
            R"({"command":"rule-document","id":"p"})");
  EXPECT_EQ(encode_json(Command(command::RuleDocument{"p", true})).value(),
            R"({"command":"rule-document","id":"p","summary_only":true})");

  auto delay = std::get<command::Delay>(command(R"(["delay", null, true])"));
  EXPECT_FALSE(delay.name);
  EXPECT_TRUE(delay.group);

  auto update =
      std::get<command::UpdateSelected>(command(R"(["update-selected", "1.2.3", false, true])"));
  EXPECT_EQ(update.version, "1.2.3");
  EXPECT_TRUE(update.terminal);
  EXPECT_FALSE(update.start_after_install);

  auto set = std::get<command::ConfigSet>(
      command(R"({"command":"config-set","key":"dark","value":null})"));
  EXPECT_TRUE(set.value.is_null());

  auto settings = std::get<command::Settings>(
      command(R"({"command":"settings","settings":)" + settings_json() + R"(,"expected":null})"));
  EXPECT_FALSE(settings.expected);
  EXPECT_EQ(settings.settings.controller_port, Settings{}.controller_port);

  auto edit = std::get<command::RuleChange>(
      command(R"({"command":"rule-change","id":"p","change":{"action":1,"rule":"r","raw":"x"}})"));
  EXPECT_EQ(edit.change, RuleChange(rule_change::Edit{"r", "x"}));
  auto remove = std::get<command::RuleChange>(
      command(R"({"command":"rule-change","id":"p","change":["remove","r1"]})"));
  EXPECT_EQ(remove.change, RuleChange(rule_change::Remove{"r1"}));
  EXPECT_EQ(encode_json(RuleChange(rule_change::Move{"r1", 2})).value(),
            R"({"action":"move","rule":"r1","position":2})");

  auto source = std::get<command::SubscriptionSource>(command(
      R"({"command":"subscription-source","request":{"profile":"p","view":"original","position":{"find":{"query":"a","from":3}}}})"));
  EXPECT_EQ(source.request.position, SourcePosition(source_position::Find{"a", 3, false}));
  EXPECT_FALSE(source.request.revision);
}

TEST(CommandJson, ResultReaders) {
  // "proxy" answers null only; "logs" a list of lines.
  EXPECT_EQ(message_of<NullResult>("{}"), "invalid type: map, expected unit");
  EXPECT_EQ(decoded<NullResult>("null"), NullResult{});
  EXPECT_EQ(decoded<std::vector<std::string>>(R"(["a","b"])").size(), 2u);
}

}  // namespace
}  // namespace vantrell::core::control
