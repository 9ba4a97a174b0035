// Delay measurements against the stand-in core: the status classification of
// probes, the group, automatic group, provider and all-node tests, the batch
// bound and its cancellation, and the confirmation that every node is
// unreachable.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "client-core/controller/measurement.hpp"
#include "net_harness.hpp"
#include "stand_in.hpp"
#include "stand_in_client.hpp"

namespace vantrell::core::controller {
namespace {

namespace asio = boost::asio;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using vantrell::testing::StandInCore;

const char* const kDelayBody = R"(proxies:
  - {name: fast, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: dead, type: ss, server: 192.0.2.2, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: late, type: trojan, server: 192.0.2.3, port: 443, password: y}
  - {name: x, type: ss, server: 192.0.2.4, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: y, type: ss, server: 192.0.2.5, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: lonely, type: ss, server: 192.0.2.6, port: 8388, cipher: aes-128-gcm, password: x}
proxy-providers:
  pool:
    type: inline
    payload:
      - {name: pooled, type: ss, server: 192.0.2.9, port: 1, cipher: aes-128-gcm, password: z}
proxy-groups:
  - {name: Mixed, type: select, proxies: [fast, dead, late, DIRECT, REJECT]}
  - {name: Auto, type: url-test, proxies: [x, y, REJECT], url: "https://probe.test/auto", expected-status: "204"}
  - {name: Outer, type: select, proxies: [Auto, fast]}
  - {name: Pooled, type: select, use: [pool]}
rules:
  - MATCH,Mixed
)";

// Two providers that both list a node named twin.
const char* const kTwinsBody = R"(proxy-providers:
  pool:
    type: inline
    payload:
      - {name: twin, type: ss, server: 192.0.2.10, port: 1, cipher: aes-128-gcm, password: z}
  spare:
    type: inline
    payload:
      - {name: twin, type: ss, server: 192.0.2.11, port: 1, cipher: aes-128-gcm, password: z}
proxy-groups:
  - {name: Twins, type: select, use: [pool, spare]}
rules:
  - MATCH,Twins
)";

// Ten nodes n0 to n9 in one selector, and nothing else.
std::string many_nodes_body() {
  std::string body = "proxies:\n";
  for (int i = 0; i < 10; ++i)
    body += fmt::format(
        "  - {{name: n{}, type: ss, server: 192.0.2.{}, port: 8388, cipher: aes-128-gcm, "
        "password: x}}\n",
        i, i + 1);
  body += "proxy-groups:\n  - {name: Many, type: select, proxies: [";
  for (int i = 0; i < 10; ++i)
    body += fmt::format("{}n{}", i ? ", " : "", i);
  body += "]}\nrules:\n  - MATCH,Many\n";
  return body;
}

class MeasurementIntegration : public ::testing::Test {
 protected:
  explicit MeasurementIntegration(std::string body = kDelayBody)
      : core_(options(std::move(body))) {}

  static StandInCore::Options options(std::string body) {
    StandInCore::Options o;
    o.body = std::move(body);
    return o;
  }

  ControllerClient client(ControllerTimeouts timeouts = {}) {
    return stand_in_client(core_, pool_, timeouts);
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return test_net::run_task(io_, std::move(task));
  }

  // Runs the io_context until `condition` holds (at most 60 s).
  template <class Condition>
  bool run_until(Condition condition) {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
      io_.run_one_for(std::chrono::milliseconds(50));
    return condition();
  }

  // The targets of the requests that reached the core and start with `prefix`.
  std::vector<std::string> sent(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& r : core_.requests()) {
      std::string target = r.find("target")->as_string();
      if (target.starts_with(prefix)) out.push_back(target);
    }
    return out;
  }

  std::vector<std::shared_ptr<const MeasurementDiagnostic>> records(const ControllerClient& c) {
    return c.recent_measurements()->snapshot();
  }

  BlockingPool pool_{2};
  asio::io_context io_;
  StandInCore core_;
};

// A probe's answer and what the measurement makes of it, through the single
// node test (a request failure fails it; a node failure is delay 0).
struct ProbeRow {
  std::string name;
  std::string fault;  // the node's delay fault, as JSON
  std::optional<std::uint32_t> delay;
  std::string failure;  // when the test fails
  std::string code;     // counted in the diagnostic
};
void PrintTo(const ProbeRow& r, std::ostream* os) {
  *os << r.name;
}

class ProbeStatus : public MeasurementIntegration,
                    public ::testing::WithParamInterface<ProbeRow> {};

TEST_P(ProbeStatus, IsClassified) {
  const ProbeRow& row = GetParam();
  core_.set_faults(fmt::format(R"({{"delays":{{"fast":{}}}}})", row.fault));
  ControllerClient c = client();
  Result<DelayMap> result = run(measure_delay(c, "fast"));
  if (row.delay) {
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_THAT(*result, ElementsAre(Pair("fast", *row.delay)));
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), row.failure);
  }
  auto recorded = records(c);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]->scope, "node");
  EXPECT_EQ(recorded[0]->attempted, 1u);
  if (!row.code.empty()) {
    EXPECT_EQ(recorded[0]->codes.count(MeasurementCodeKey(row.code)), 1u);
  }
  EXPECT_EQ(recorded[0]->completed, row.delay.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeStatus,
    ::testing::Values(ProbeRow{"delay", R"({"status":200,"delay":120})", 120u, "", ""},
                      ProbeRow{"zero_delay", R"({"status":200,"delay":0})", 0u, "", "node_failed"},
                      ProbeRow{"unavailable", R"({"status":503})", 0u, "", "node_failed"},
                      ProbeRow{"gateway_timeout", R"({"status":504})", 0u, "", "node_timeout"},
                      ProbeRow{"bad_request", R"({"status":400})", std::nullopt,
                               "测速参数或目标无效（HTTP 400）", "invalid_probe"},
                      ProbeRow{"unprocessable", R"({"status":422})", std::nullopt,
                               "测速参数或目标无效（HTTP 422）", "invalid_probe"},
                      ProbeRow{"forbidden", R"({"status":403})", std::nullopt,
                               "内核控制接口认证失败（HTTP 403）", "controller_authentication"},
                      ProbeRow{"server_error", R"({"status":500})", std::nullopt,
                               "内核控制接口返回异常状态（HTTP 500）", "controller_http"},
                      ProbeRow{"not_found_anywhere", R"({"status":404})", std::nullopt,
                               "测速节点不存在（HTTP 404）", "missing_node"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeasurementIntegration, ProbeRepliesAreCappedAt4096Bytes) {
  ControllerClient c = client();
  const std::string route = "GET /proxies/fast/delay";
  core_.set_faults(fmt::format(R"({{"oversized":{{"{}":{{"bytes":4096}}}}}})", route));
  EXPECT_TRUE(run(measure_delay(c, "fast")));
  core_.set_faults(
      fmt::format(R"({{"oversized":{{"{}":{{"bytes":4097,"chunked":true}}}}}})", route));
  EXPECT_EQ(run(measure_delay(c, "fast")).error().message(), "内核控制接口响应无效（HTTP 200）");
}

TEST_F(MeasurementIntegration, MeasuresAGroupWithItsDelaysAndNodeFailures) {
  core_.set_faults(
      R"({"delays":{"fast":{"status":200,"delay":80},"dead":{"status":503},"late":{"status":504,"wait_ms":50}}})");
  ControllerClient c = client();
  DelayMap delays = run(measure_group(c, "Mixed")).value();
  // DIRECT is measured in a group test; REJECT never is.
  EXPECT_THAT(delays, ElementsAre(Pair("DIRECT", ::testing::Gt(0u)), Pair("dead", 0u),
                                  Pair("fast", 80u), Pair("late", 0u)));
  EXPECT_THAT(sent("/proxies/REJECT"), IsEmpty());
  EXPECT_THAT(sent("/proxies/fast/delay"),
              ElementsAre(StartsWith("/proxies/fast/delay?url=https%3A%2F%2Fwww.gstatic.com%2F"
                                     "generate_204&timeout=5000&expected=")));

  auto recorded = records(c);
  ASSERT_EQ(recorded.size(), 1u);
  const MeasurementDiagnostic& d = *recorded[0];
  EXPECT_EQ(d.scope, "group");
  EXPECT_EQ(d.phase, "complete");
  EXPECT_TRUE(d.completed);
  EXPECT_EQ(d.attempted, 4u);
  EXPECT_EQ(d.succeeded, 2u);
  EXPECT_EQ(d.node_failures, 2u);
  EXPECT_EQ(d.codes, (std::map<MeasurementCodeKey, std::uint64_t>{
                         {MeasurementCode::node_timeout, 1}, {MeasurementCode::node_failed, 1}}));
  EXPECT_EQ(d.http_statuses, (std::map<HttpStatusKey, std::uint64_t>{{503, 1}, {504, 1}}));
  EXPECT_THAT(d.targets, ElementsAre("quorvik_generate_204"));
}

TEST_F(MeasurementIntegration, AnAutomaticGroupIsReportedThroughTheMemberTheCoreSelects) {
  core_.set_faults(
      R"({"delays":{"x":{"status":200,"delay":300},"y":{"status":200,"delay":40},"fast":{"status":200,"delay":90}}})");
  ControllerClient c = client();
  // The outer selector holds the automatic group and a node.
  DelayMap delays = run(measure_group(c, "Outer")).value();
  EXPECT_THAT(delays,
              ElementsAre(Pair("Auto", 40u), Pair("fast", 90u), Pair("x", 300u), Pair("y", 40u)));
  // The members were probed with the group's own address and expected
  // status, the group's choice cleared and read again; the group itself was
  // never probed.
  EXPECT_THAT(sent("/proxies/x/delay"),
              ElementsAre("/proxies/x/delay?url=https%3A%2F%2Fprobe.test%2Fauto&timeout=5000&"
                          "expected=204"));
  EXPECT_THAT(sent("/proxies/Auto/delay"), IsEmpty());
  std::vector<std::string> order;
  for (const auto& r : core_.requests()) {
    std::string target = r.find("target")->as_string();
    if (target.starts_with("/proxies/Auto") || target.starts_with("/proxies/fast"))
      order.push_back(r.find("method")->as_string() + " " + target.substr(0, target.find('?')));
  }
  EXPECT_THAT(order,
              ElementsAre("DELETE /proxies/Auto", "GET /proxies/Auto", "GET /proxies/fast/delay"));

  // The single-node test of an automatic group is a group test.
  DelayMap single = run(measure_delay(c, "Auto")).value();
  EXPECT_THAT(single, ElementsAre(Pair("Auto", 40u), Pair("x", 300u), Pair("y", 40u)));
}

TEST_F(MeasurementIntegration, ProviderNodesAreProbedThroughTheirProvider) {
  ControllerClient c = client();
  DelayMap delays = run(measure_group(c, "Pooled")).value();
  EXPECT_THAT(delays, ElementsAre(Pair("pooled", ::testing::Gt(0u))));
  EXPECT_THAT(sent("/providers/proxies/pool/pooled/healthcheck"), ::testing::SizeIs(1));
  EXPECT_THAT(sent("/proxies/pooled"), IsEmpty());
  EXPECT_EQ(records(c).back()->phase, "complete");

  // A single node known only to a provider: its delay path answers 404, its
  // provider is looked up and asked.
  EXPECT_THAT(run(measure_delay(c, "pooled")).value(),
              ElementsAre(Pair("pooled", ::testing::Gt(0u))));
  EXPECT_EQ(run(measure_group(c, "Nowhere")).error().message(), "策略组不存在或没有节点");
}

class TwinProviders : public MeasurementIntegration {
 protected:
  TwinProviders() : MeasurementIntegration(kTwinsBody) {}
};

TEST_F(TwinProviders, ANameTwoProvidersListCannotBeMeasured) {
  ControllerClient c = client();
  EXPECT_EQ(run(measure_group(c, "Twins")).error().message(),
            "代理集合包含同名节点，无法确定测速目标");
  EXPECT_EQ(records(c).back()->phase, "query_providers");
  EXPECT_EQ(run(confirm_nodes_unreachable(c)).error().message(),
            "代理集合包含同名节点，无法确定测速目标");
  // Nothing was probed.
  EXPECT_THAT(sent("/providers/proxies/"), IsEmpty());
  // A single node test asks the providers itself, meets the same twins and
  // reports a measurement that could not be prepared.
  EXPECT_EQ(run(measure_delay(c, "twin")).error().message(), "无法完成测速准备或策略组更新");
}

TEST_F(MeasurementIntegration, RequestFailuresFailTheBatchAfterEveryProbe) {
  core_.set_faults(
      R"({"delays":{"fast":{"status":401},"late":{"status":401},"dead":{"status":504}}})");
  ControllerClient c = client();
  Result<DelayMap> result = run(measure_group(c, "Mixed"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "2 项测速请求未完成，未判定节点失联");
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->message(), "内核控制接口认证失败（HTTP 401）");
  // Every probe ran to its end.
  EXPECT_EQ(sent("/proxies/").size(), 4u);
  const MeasurementDiagnostic& d = *records(c).back();
  EXPECT_FALSE(d.completed);
  EXPECT_EQ(d.phase, "measure");
  EXPECT_EQ(d.request_failures, 2u);
  EXPECT_EQ(d.failure, measurement_failure(MeasurementCode::controller_authentication, 401));
}

TEST_F(MeasurementIntegration, AllNodesSkipsSpecialPoliciesAndPlainGroups) {
  ControllerClient c = client();
  DelayMap delays = run(measure_all_nodes(c)).value();
  std::vector<std::string> names;
  for (const auto& [name, delay] : delays)
    names.push_back(name);
  // The core's GLOBAL group lists every node, lonely too.
  EXPECT_THAT(names, ElementsAre("Auto", "dead", "fast", "late", "lonely", "pooled", "x", "y"));
  for (const char* never : {"/proxies/DIRECT", "/proxies/REJECT", "/proxies/GLOBAL",
                            "/proxies/Mixed", "/proxies/Outer", "/proxies/Pooled"})
    EXPECT_THAT(sent(never), IsEmpty()) << never;
  EXPECT_EQ(records(c).back()->scope, "all");
}

class ManyNodes : public MeasurementIntegration {
 protected:
  ManyNodes() : MeasurementIntegration(many_nodes_body()) {}

  // The same delay fault for every node but those of `exceptions`, and
  // further switches.
  static std::string every_node(const std::string& fault,
                                const std::map<std::string, std::string>& exceptions = {},
                                const std::string& more = "") {
    std::string out = R"({"delays":{)";
    for (int i = 0; i < 10; ++i) {
      std::string node = fmt::format("n{}", i);
      auto special = exceptions.find(node);
      out += fmt::format(R"({}"{}":{})", i ? "," : "", node,
                         special == exceptions.end() ? fault : special->second);
    }
    out += "}";
    if (!more.empty()) out += "," + more;
    return out + "}";
  }

  // How many node probes asked for `expected` (the end of their query).
  std::size_t probes_with(std::string_view expected) {
    std::size_t n = 0;
    for (const std::string& t : sent("/proxies/n"))
      n += t.ends_with(expected);
    return n;
  }
};

TEST_F(ManyNodes, ACancelledRunEndsEveryProbeAndLeavesNoRecord) {
  // Nodes that never answer: six probes start, none ends, so no seventh.
  core_.set_faults(every_node(R"({"hang":true})"));
  // A long limit of the client's own, so that only the cancellation can end
  // the probes.
  ControllerTimeouts patient;
  patient.total = std::chrono::minutes(10);
  ControllerClient c = client(patient);
  asio::cancellation_signal cancel;
  std::optional<Result<DelayMap>> outcome;
  asio::co_spawn(
      io_, measure_group(c, "Many"),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, Result<DelayMap> r) {
        EXPECT_FALSE(e);
        outcome = std::move(r);
      }));
  auto probes = [&] { return sent("/proxies/n").size(); };
  ASSERT_TRUE(run_until([&] { return probes() >= MEASUREMENT_CONCURRENCY; }));
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().message(), "测速已取消");
  EXPECT_EQ(probes(), MEASUREMENT_CONCURRENCY);
  EXPECT_THAT(records(c), IsEmpty());
  // Nothing of the run is left behind: the io_context runs out of work.
  io_.restart();
  io_.run_for(std::chrono::seconds(60));
  EXPECT_TRUE(io_.stopped());
}

TEST_F(ManyNodes, ConfirmsThatEveryNodeFailsBothProbes) {
  core_.set_faults(every_node(R"({"status":504})", {{"n3", R"({"status":503})"}}));
  ControllerClient c = client();
  EXPECT_TRUE(run(confirm_nodes_unreachable(c)).value());
  EXPECT_EQ(probes_with("&timeout=5000&expected=204"), 10u);
  EXPECT_EQ(probes_with("&timeout=5000&expected=200"), 10u);
  EXPECT_THAT(sent("/proxies/n0/delay?url=https%3A%2F%2Fwww.cloudflare.com%2Fcdn-cgi%2Ftrace"),
              ::testing::SizeIs(1));
  const MeasurementDiagnostic& d = *records(c).back();
  EXPECT_EQ(d.scope, "confirmation");
  EXPECT_EQ(d.phase, "complete");
  EXPECT_EQ(d.node_failures, 20u);
  EXPECT_THAT(d.targets, ElementsAre("cloudflare_trace", "quorvik_generate_204"));
}

TEST_F(ManyNodes, OneReachableNodeEndsTheConfirmationAfterOnePass) {
  core_.set_faults(every_node(R"({"status":504})", {{"n7", R"({"status":200,"delay":30})"}}));
  ControllerClient c = client();
  EXPECT_FALSE(run(confirm_nodes_unreachable(c)).value());
  EXPECT_EQ(probes_with("&expected=200"), 0u);
}

TEST_F(ManyNodes, AConfirmationThatCannotBeCarriedOutIsAnError) {
  ControllerClient c = client();
  core_.set_faults(every_node(R"({"status":504})", {{"n2", R"({"status":401})"}}));
  Result<bool> refused = run(confirm_nodes_unreachable(c));
  EXPECT_EQ(refused.error().message(), "1 项测速请求未完成，未判定节点失联");

  // Both passes fail every node, but the controller's configuration can no
  // longer be read.
  core_.set_faults(
      every_node(R"({"status":504})", {}, R"("oversized":{"GET /configs":{"bytes":33554433}})"));
  Result<bool> unverified = run(confirm_nodes_unreachable(c));
  ASSERT_FALSE(unverified);
  EXPECT_THAT(unverified.error().chain_text(), HasSubstr("32 MiB"));
  EXPECT_EQ(records(c).back()->phase, "verify_controller");
}

}  // namespace
}  // namespace vantrell::core::controller
