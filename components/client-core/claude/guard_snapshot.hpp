#pragma once

// The Claude protection guard's counters and observed routes as the status
// snapshot of the control protocol carries them (`claude_guard`). JSON name
// "Snapshot"; a route is written without `time` and `outcome` when they are
// empty.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/runtime/route_entry.hpp"

namespace vantrell::core {

struct GuardSnapshot {
  std::uint64_t total = 0;
  std::uint64_t blocked = 0;
  std::uint64_t alerts = 0;
  std::uint64_t notifications_completed = 0;
  bool connected = false;
  std::string error;
  std::vector<Route> routes;

  friend bool operator==(const GuardSnapshot&, const GuardSnapshot&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<Route> {
  static constexpr std::string_view name = "Route";
  static constexpr auto fields = std::make_tuple(
      field<&Route::host>("host"), field<&Route::rule>("rule"), field<&Route::chain>("chain"),
      field<&Route::time>("time").defaulted().omit_when(is_empty<std::string>),
      field<&Route::outcome>("outcome").defaulted().omit_when(is_empty<std::string>));
};

template <>
struct RecordDescription<GuardSnapshot> {
  using G = GuardSnapshot;
  static constexpr std::string_view name = "Snapshot";
  static constexpr auto fields = std::make_tuple(
      field<&G::total>("total"), field<&G::blocked>("blocked"), field<&G::alerts>("alerts"),
      field<&G::notifications_completed>("notifications_completed").defaulted(),
      field<&G::connected>("connected"), field<&G::error>("error"), field<&G::routes>("routes"));
};

}  // namespace vantrell::core::codec
