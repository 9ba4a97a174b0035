// The pure parts of the delay measurement: failure texts and their JSON,
// the classification of request errors, the diagnostic record's counting
// and its place among the recent measurements, the target lists of the
// group, all-node and confirmation tests, and the active route through a
// proxies map.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/claude/active_route.hpp"
#include "client-core/claude/protection_status.hpp"
#include "client-core/codec/json.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/controller/api_error.hpp"
#include "client-core/controller/measurement.hpp"
#include "client-core/detection/measurement_diagnostic.hpp"

namespace vantrell::core::controller {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

Proxy entry(std::string type, std::vector<std::string> all = {}, std::string now = "") {
  Proxy p;
  p.type = type;
  p.now = now;
  for (const auto& m : all)
    p.all.emplace_back(m);
  return p;
}

std::vector<std::string> texts(const std::vector<SharedText>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    out.push_back(n.str());
  return out;
}

std::vector<SharedText> shared(std::vector<std::string> names) {
  return {names.begin(), names.end()};
}

TEST(MeasurementFailureText, CarriesTheStatusInFullWidthParentheses) {
  EXPECT_EQ(measurement_failure(MeasurementCode::missing_node, 404).text(),
            "测速节点不存在（HTTP 404）");
  EXPECT_EQ(measurement_failure(MeasurementCode::controller_timeout).text(), "内核控制请求超时");
  EXPECT_EQ(encode_json(measurement_failure(MeasurementCode::node_timeout, 504)).value(),
            R"({"code":"node_timeout","http_status":504})");
  EXPECT_EQ(encode_json(measurement_failure(MeasurementCode::query_failed)).value(),
            R"({"code":"query_failed","http_status":null})");
}

struct ClassifyRow {
  std::string name;
  Error error;
  MeasurementFailure expected;
};
void PrintTo(const ClassifyRow& r, std::ostream* os) {
  *os << r.name;
}

Error transport(TransportFailure kind) {
  return Error("transport").with_payload(kind);
}

class ClassifyRequestError : public ::testing::TestWithParam<ClassifyRow> {};

TEST_P(ClassifyRequestError, FirstMatchingRuleWins) {
  EXPECT_EQ(classify_request_error(GetParam().error), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ClassifyRequestError,
    ::testing::Values(
        ClassifyRow{"forbidden",
                    api_response_error(403),
                    {MeasurementCode::controller_authentication, 403}},
        ClassifyRow{"unauthorized",
                    api_response_error(401),
                    {MeasurementCode::controller_authentication, 401}},
        ClassifyRow{"not_found", api_response_error(404), {MeasurementCode::controller_http, 404}},
        ClassifyRow{"payment", api_response_error(402), {MeasurementCode::controller_http, 402}},
        ClassifyRow{"timeout_inside_a_connect_message",
                    transport(TransportFailure::timeout).context("无法连接 mihomo 控制接口"),
                    {MeasurementCode::controller_timeout, {}}},
        ClassifyRow{"connect",
                    transport(TransportFailure::connect),
                    {MeasurementCode::controller_connect, {}}},
        ClassifyRow{"broken_body_falls_through",
                    transport(TransportFailure::body),
                    {MeasurementCode::query_failed, {}}},
        ClassifyRow{"json",
                    Error("expected value").with_payload(CodecError{"expected value"}),
                    {MeasurementCode::controller_response, {}}},
        ClassifyRow{"other", Error("boom"), {MeasurementCode::query_failed, {}}},
        ClassifyRow{"carried_failure_over_a_status",
                    api_response_error(404).context("x").with_payload(
                        measurement_failure(MeasurementCode::missing_node, 404)),
                    {MeasurementCode::missing_node, 404}}),
    [](const auto& info) { return info.param.name; });

TEST(MeasurementDiagnosticRecord, CountsDelaysNodeFailuresAndRequestFailures) {
  MeasurementRun run = begin_measurement_run("group");
  MeasurementDiagnostic& d = run.record;
  EXPECT_EQ(d.phase, "query_nodes");
  EXPECT_EQ(record_probe_result(d, 120u, DEFAULT_PROBE_ADDRESS).value(), 120u);
  // A delay of 0 is a node failure with the status 200.
  EXPECT_EQ(record_probe_result(d, 0u, TRACE_PROBE_ADDRESS).value(), 0u);
  Result<std::uint32_t> timeout =
      std::unexpected(measurement_error(measurement_failure(MeasurementCode::node_timeout, 504)));
  EXPECT_EQ(record_probe_result(d, timeout, "https://example.test/own").value(), 0u);
  Result<std::uint32_t> refused = std::unexpected(api_response_error(401));
  Result<std::uint32_t> counted = record_probe_result(d, refused, DEFAULT_PROBE_ADDRESS);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().message(), "内核控制接口认证失败（HTTP 401）");

  EXPECT_EQ(d.attempted, 4u);
  EXPECT_EQ(d.succeeded, 1u);
  EXPECT_EQ(d.node_failures, 2u);
  EXPECT_EQ(d.request_failures, 1u);
  EXPECT_THAT(d.targets,
              ElementsAre("cloudflare_trace", "quorvik_generate_204", "subscription_custom"));
  EXPECT_EQ(d.codes, (std::map<MeasurementCodeKey, std::uint64_t>{
                         {MeasurementCode::node_timeout, 1},
                         {MeasurementCode::node_failed, 1},
                         {MeasurementCode::controller_authentication, 1}}));
  EXPECT_EQ(d.http_statuses,
            (std::map<HttpStatusKey, std::uint64_t>{{200, 1}, {401, 1}, {504, 1}}));
}

TEST(MeasurementDiagnosticRecord, FinishedRecordsJoinTheSharedQueueOfFour) {
  BlockingPool pool(1);
  ControllerClient client = ControllerClient::create(9, "s", pool).value();
  ControllerClient replacement = controller_client_for(Settings{}, client).value();

  MeasurementRun run = begin_measurement_run("node");
  const MeasurementDiagnostic& failed = run.record;
  set_measurement_phase(run.record, "measure");
  Error cause = api_response_error(403);
  finish_measurement_run(client, run, &cause);
  EXPECT_FALSE(failed.completed);
  EXPECT_EQ(failed.phase, "measure");
  EXPECT_THAT(failed.failure,
              Optional(measurement_failure(MeasurementCode::controller_authentication, 403)));

  for (const char* scope : {"group", "all", "confirmation", "node"}) {
    MeasurementRun ok = begin_measurement_run(scope);
    finish_measurement_run(replacement, ok, nullptr);
    EXPECT_TRUE(ok.record.completed);
    EXPECT_EQ(ok.record.phase, "complete");
  }
  // The replacement shares the queue; the oldest record went.
  auto records = client.recent_measurements()->snapshot();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records.front()->scope, "group");
  EXPECT_EQ(records.back()->scope, "node");
}

TEST(MeasurementDiagnosticRecord, WritesItsSixteenKeysInOrder) {
  MeasurementDiagnostic d = begin_measurement_run("all").record;
  d.started_at = "2024-01-02T03:04:05+00:00";
  std::string json = encode_json(d).value();
  EXPECT_EQ(json,
            R"({"schema":1,"scope":"all","started_at":"2024-01-02T03:04:05+00:00",)"
            R"("duration_ms":0,"phase":"query_nodes","completed":false,"probe_timeout_ms":5000,)"
            R"("concurrency":6,"attempted":0,"succeeded":0,"node_failures":0,)"
            R"("request_failures":0,"targets":[],"codes":{},"http_statuses":{},"failure":null})");
}

// The target filter's cases: special types, direct nodes by the flag,
// covered members, automatic groups, names the map lacks.
TEST(MeasurementTargets, FilterKeepsOnlyNamesThatNeedTheirOwnProbe) {
  ProxyMap proxies{{"A", entry("Shadowsocks")},
                   {"REJECT", entry("Reject")},
                   {"DIRECT", entry("Direct")},
                   {"lower", entry("direct")},
                   {"Auto", entry("URLTest", {"A", "m"})},
                   {"EmptyAuto", entry("Fallback")},
                   {"Sel", entry("Selector", {"A"})},
                   {"m", entry("Trojan")}};
  std::set<SharedText, std::less<>> none;
  std::vector<std::string> requested{"A", "REJECT", "DIRECT", "Auto"};
  EXPECT_THAT(texts(filter_measurement_targets(shared(requested), proxies, false, none)),
              ElementsAre("A"));
  EXPECT_THAT(texts(filter_measurement_targets(shared(requested), proxies, true, none)),
              ElementsAre("A", "DIRECT"));
  std::set<SharedText, std::less<>> covered{"A", "m", "ghost-covered"};
  EXPECT_THAT(texts(filter_measurement_targets(
                  shared({"m", "EmptyAuto", "Sel", "ghost", "ghost-covered", "lower"}), proxies,
                  false, covered)),
              ElementsAre("EmptyAuto", "Sel", "ghost", "lower"));
  EXPECT_THAT(filter_measurement_targets({}, proxies, false, none), IsEmpty());
}

TEST(MeasurementTargets, AllNodesAndLeafNodes) {
  ProxyMap proxies{{"DIRECT", entry("Direct")},
                   {"REJECT", entry("Reject")},
                   {"GLOBAL", entry("Selector", {"DIRECT", "Proxy", "Auto", "n1", "lonely"})},
                   {"Proxy", entry("Selector", {"Auto", "n1", "REJECT", "provided"})},
                   {"Auto", entry("URLTest", {"n1", "n2"})},
                   {"Hollow", entry("Selector")},
                   {"n1", entry("Vmess")},
                   {"n2", entry("Trojan")},
                   {"lonely", entry("Trojan")},
                   {"orphan", entry("Trojan")}};
  // Automatic groups and member nodes; selectors, special policies and a
  // node that belongs to no group are not targets.
  EXPECT_THAT(texts(all_node_targets(proxies)),
              ElementsAre("Auto", "lonely", "n1", "n2", "provided"));
  EXPECT_THAT(texts(leaf_node_targets(proxies)), ElementsAre("lonely", "n1", "n2", "provided"));
  ProxyMap groups_only{{"Hollow", entry("Selector")}, {"Empty", entry("URLTest")}};
  EXPECT_THAT(leaf_node_targets(groups_only), IsEmpty());
}

}  // namespace
}  // namespace vantrell::core::controller

namespace vantrell::core {
namespace {

using controller::Proxy;
using controller::ProxyMap;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Optional;

Proxy group(std::string now, std::vector<std::string> all = {"x"}) {
  Proxy p;
  p.type = "Selector";
  p.now = now;
  for (const auto& m : all)
    p.all.emplace_back(m);
  return p;
}

TEST(ActiveRoute, FollowsSelectionsThroughTheMap) {
  ProxyMap proxies{{"GLOBAL", group("G")},  {"G", group("n")}, {"n", Proxy{}},
                   {"A", group("B")},       {"B", group("A")}, {"Lost", group("ghost")},
                   {"Out", group("DIRECT")}};
  EXPECT_THAT(active_route_from_proxies("GLOBAL", proxies),
              Optional(ElementsAre("GLOBAL", "G", "n")));
  EXPECT_THAT(active_route_from_proxies("DIRECT", proxies), Optional(ElementsAre("DIRECT")));
  EXPECT_THAT(active_route_from_proxies("Out", proxies), Optional(ElementsAre("Out", "DIRECT")));
  EXPECT_THAT(active_route_from_proxies("Lost", proxies), Optional(ElementsAre("Lost", "ghost")));
  EXPECT_EQ(active_route_from_proxies("A", proxies), std::nullopt);
  EXPECT_EQ(active_route_from_proxies("nowhere", proxies), std::nullopt);

  // Sixteen names are looked up at most.
  ProxyMap chain;
  for (int i = 0; i < 20; ++i)
    chain.emplace("g" + std::to_string(i), group("g" + std::to_string(i + 1)));
  chain.emplace("g20", Proxy{});
  EXPECT_EQ(active_route_from_proxies("g0", chain), std::nullopt);
  EXPECT_THAT(active_route_from_proxies("g5", chain).value().size(), Eq(16u));
}

TEST(ActiveRoute, EntryPolicyOfTheMode) {
  EXPECT_EQ(canonical_policy_name("direct", "Proxy"), "DIRECT");
  EXPECT_EQ(canonical_policy_name("global", "Proxy"), "GLOBAL");
  EXPECT_EQ(canonical_policy_name("rule", "Proxy"), "Proxy");
  EXPECT_EQ(canonical_policy_name("Global", "Proxy"), "Proxy");
}

struct NoticeRow {
  std::string name;
  bool configured, switching, running, tun;
  std::optional<ProtectionCheck> check;
  Status expected;
};
void PrintTo(const NoticeRow& r, std::ostream* os) {
  *os << r.name;
}
class ProtectionNotice : public ::testing::TestWithParam<NoticeRow> {};

TEST_P(ProtectionNotice, Says) {
  const NoticeRow& r = GetParam();
  EXPECT_EQ(protection_switch_notice(r.configured, r.switching, r.running, r.tun, r.check),
            r.expected);
}

using S = ProtectionState;
INSTANTIATE_TEST_SUITE_P(
    Situations, ProtectionNotice,
    ::testing::Values(NoticeRow{"switching",
                                true,
                                true,
                                true,
                                true,
                                std::nullopt,
                                {S::checking, "正在切换保护，等待接管验证完成"}},
                      NoticeRow{"off", false, false, true, true, std::nullopt, {S::off, ""}},
                      NoticeRow{"no_check_yet",
                                true,
                                false,
                                true,
                                true,
                                std::nullopt,
                                {S::checking, "正在确认保护连接与实时拦截状态"}},
                      NoticeRow{"check_with_problem",
                                true,
                                false,
                                true,
                                true,
                                ProtectionCheck{S::off, std::string(kGuardStoppedMessage)},
                                {S::error, kGuardStoppedMessage}},
                      NoticeRow{"active",
                                true,
                                false,
                                true,
                                true,
                                ProtectionCheck{S::active, std::nullopt},
                                {S::active, ""}},
                      NoticeRow{"other_state",
                                true,
                                false,
                                true,
                                true,
                                ProtectionCheck{S::error, std::nullopt},
                                {S::checking, "正在确认保护连接与实时拦截状态"}},
                      NoticeRow{"tun_off",
                                true,
                                false,
                                true,
                                false,
                                std::nullopt,
                                {S::error, "TUN 未连接，Claude 保护接管未就绪"}},
                      NoticeRow{"core_stopped",
                                true,
                                false,
                                false,
                                false,
                                std::nullopt,
                                {S::error, "内核未运行，Claude 保护尚未生效"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrell::core
