#pragma once

// The background work that measures the core's proxy nodes: the delay test of
// one group (started by the user), the test of every node (on the schedule)
// and the re-check of every node when a test found none reachable. Each
// receives the shared engine and its generation, measures through its own
// copy of the engine's controller client (the engine's lock is held only to
// take that copy) and yields exactly one result event.

#include <memory>
#include <string>

#include "desktop/application/events.hpp"

namespace vantrell::desktop {

// Given when a delay test is aborted through its cell.
inline constexpr char kLatencyCancelled[] = "测速已取消";

// Measures the group's members (an automatic group: the group itself).
// Yields GroupDelayTestFinished with the delays or the outermost error text;
// "测速已取消" once `abort` is set (at once when it already is, without
// contacting the core).
Task group_delay_test(std::string group, SharedEngine engine, std::shared_ptr<AbortCell> abort,
                      std::uint64_t generation);

// Measures every node the core's groups list, each once. Yields
// AllDelayTestFinished, cancelled as above.
Task all_delay_test(SharedEngine engine, std::shared_ptr<AbortCell> abort,
                    std::uint64_t generation);

// Re-tests every node against two independent targets (a remote engine asks
// its background). Yields NodeRecheckFinished: failed with the error's whole
// chain, or the re-check's message when it gave one.
Task node_recheck(SharedEngine engine, std::uint64_t generation);

}  // namespace vantrell::desktop
