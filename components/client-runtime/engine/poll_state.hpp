#pragma once

// What the engine keeps for the status poll between polls, and what the
// poll reads of other parts of the background: the traffic sample behind
// the rates, the last failure of a scheduled subscription update, and the
// view of the Claude protection's live guard.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client-core/claude/protection_status.hpp"
#include "client-core/codec/json.hpp"

namespace vantrell::runtime {

// The byte totals of the core at one connections read.
struct TrafficSample {
  std::chrono::steady_clock::time_point at;
  std::uint64_t upload_total = 0;
  std::uint64_t download_total = 0;
};

// The failure of the last scheduled subscription update, as the status
// line shows it until an import succeeds.
struct SubscriptionFailure {
  std::string message;
  std::uint64_t revision = 0;
  friend bool operator==(const SubscriptionFailure&, const SubscriptionFailure&) = default;
};

// One row of the guard's recent routes: host, description, chain, time,
// outcome.
using GuardRoute = std::array<std::string, 5>;

// The live guard's report.
struct GuardReport {
  std::uint64_t total = 0;
  std::uint64_t blocked = 0;
  std::uint64_t alerts = 0;
  std::uint64_t notifications_completed = 0;
  bool connected = false;
  std::optional<std::string> error;
  std::vector<GuardRoute> routes;  // at most 32, oldest first
  friend bool operator==(const GuardReport&, const GuardReport&) = default;
};

// What the live guard publishes while it runs. The guard writes it from its
// own task; readers take copies.
class LiveGuardState {
 public:
  virtual ~LiveGuardState() = default;
  // The current report; none when it cannot be read.
  virtual std::optional<GuardReport> report() const = 0;
  // The guard's latest check; none before the first or when it cannot be
  // read.
  virtual std::optional<core::ProtectionCheck> latest_check() const = 0;
};

}  // namespace vantrell::runtime

namespace vantrell::core::codec {

template <>
struct RecordDescription<runtime::SubscriptionFailure> {
  using F = runtime::SubscriptionFailure;
  static constexpr std::string_view name = "SubscriptionFailure";
  static constexpr auto fields =
      std::make_tuple(field<&F::message>("message"), field<&F::revision>("revision"));
};

template <>
struct RecordDescription<runtime::GuardReport> {
  using G = runtime::GuardReport;
  static constexpr std::string_view name = "Snapshot";
  static constexpr auto fields = std::make_tuple(
      field<&G::total>("total"), field<&G::blocked>("blocked"), field<&G::alerts>("alerts"),
      field<&G::notifications_completed>("notifications_completed"),
      field<&G::connected>("connected"), field<&G::error>("error"), field<&G::routes>("routes"));
};

}  // namespace vantrell::core::codec
