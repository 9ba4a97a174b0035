// The status snapshot as the control protocol writes it, and the traffic
// rates of the status poll from two samples of the core's byte totals.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "client-core/codec/json.hpp"
#include "client-runtime/engine/status_poll.hpp"

namespace vantrell::runtime {
namespace {

TEST(TrafficRates, DivideByTheTimeBetweenSamples) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_EQ(traffic_rates(std::nullopt, {t0, 5, 5}), (TrafficRates{0, 0}));
  EXPECT_EQ(traffic_rates(TrafficSample{t0, 1000, 10}, {t0 + 500ms, 3000, 10}),
            (TrafficRates{4000, 0}));
  // A total that fell (the core restarted) is no traffic.
  EXPECT_EQ(traffic_rates(TrafficSample{t0, 3000, 3000}, {t0 + 1s, 1000, 4000}),
            (TrafficRates{0, 1000}));
  // Two reads in the same instant divide by a millisecond.
  EXPECT_EQ(traffic_rates(TrafficSample{t0, 0, 0}, {t0, 7, 0}), (TrafficRates{7000, 0}));
  // Rates are cut toward zero and saturate.
  EXPECT_EQ(traffic_rates(TrafficSample{t0, 0, 0}, {t0 + 3s, 10, 0}), (TrafficRates{3, 0}));
  EXPECT_EQ(traffic_rates(TrafficSample{t0, 0, 0}, {t0, UINT64_MAX, 0}).upload, UINT64_MAX);
}

TEST(StatusSnapshotJson, WritesEighteenFieldsAndLeavesAnAbsentRouteOut) {
  Snapshot snapshot;
  snapshot.mode = "rule";
  snapshot.running = true;
  std::string without = core::encode_json(snapshot).value();
  EXPECT_EQ(without,
            R"({"version":"","mode":"rule","active_node":null,"active_group":null,"tun":false,)"
            R"("system_proxy":false,"proxies":{},"connections":{"uploadTotal":0,)"
            R"("downloadTotal":0,"connections":[]},"connection_count":0,"rules":[],)"
            R"("upload_rate":0,"download_rate":0,"logs":[],"running":true,"claude_guard":null,)"
            R"("protection_status":{"state":"Off","message":""},"subscription_failure":null})");
  snapshot.active_route = std::vector<std::string>{"Proxy", "hk-2"};
  snapshot.active_node = "hk-2";
  snapshot.subscription_failure = SubscriptionFailure{"订阅定时更新失败", 3};
  std::string with = core::encode_json(snapshot).value();
  EXPECT_NE(with.find(R"("active_node":"hk-2","active_route":["Proxy","hk-2"],"active_group")"),
            std::string::npos)
      << with;
  EXPECT_NE(with.find(R"("subscription_failure":{"message":"订阅定时更新失败","revision":3})"),
            std::string::npos)
      << with;
  EXPECT_EQ(core::encode_json(Scope::connections).value(), R"("Connections")");
}

}  // namespace
}  // namespace vantrell::runtime
