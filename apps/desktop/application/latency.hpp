#pragma once

// The proxies page's group actions that stay inside the host (expanding a
// group, paging through its nodes, the delay test of a group) and the delay
// results: the group test's, the scheduled test of every node, and the node
// re-check the host starts when a test found no node reachable. Every result
// carries the latency generation it was started with; cancel_latency_tests
// moves the generation on, so a late result changes nothing.

#include <chrono>
#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The proxies page shows this many nodes of a group at a time.
inline constexpr std::uint64_t kGroupNodePage = 60;
// At most this many group tests run at once.
inline constexpr std::size_t kGroupTestLimit = 2;

// The group actions, the delay results and the scheduled test's due event;
// none: not one of them.
std::optional<Task> handle_latency_event(Application& app, AppEvent& event);

// The number of results that carry a measured delay.
std::size_t count_reachable(const core::controller::DelayMap& results);

// After an event: when the schedule of the every-node test came due
// (`delay_interval_minutes`, 0: off), records the moment and hands back the
// due event's handling.
Task scheduled_delay_test_if_due(Application& app);

}  // namespace vantrell::desktop
