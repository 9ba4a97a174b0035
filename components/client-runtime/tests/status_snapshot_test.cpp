// The traffic rates of the status poll from two samples of the core's byte
// totals. (The snapshot's JSON form is tested with the control protocol's
// records in client-core.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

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

}  // namespace
}  // namespace vantrell::runtime
