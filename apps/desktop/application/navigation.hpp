#pragma once

// Moving between the main window's pages and the lists' search, sort and
// paging. Leaving a page stops the work that only that page shows; arriving
// resets the list position and asks the backend for the new page's status
// (or the rules page's document). List settings that survive a restart (node
// sort, proxy group paging, profile view) are stored by the backend; the
// host only mirrors them.

#include <cstdint>
#include <string>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

inline constexpr std::uint8_t kHomePage = 0;
inline constexpr std::uint8_t kConnectionsPage = 3;
inline constexpr std::uint8_t kNetworkToolPage = 6;
inline constexpr std::uint8_t kPageCount = 10;

// UiAction 0: shows `page` (0 home ... 9 settings).
Task navigate_page(Application& app, std::uint8_t page);

// UiAction 1: the search text of the current page's list.
void set_page_search(Application& app, std::string text);

// UiAction 7: 0 lowest latency first, 1 highest first, 2 by name.
Task set_node_sort(Application& app, std::uint8_t sort);

// UiAction 138 and 139: the paging modes the backend stores.
Task set_proxy_groups_paged(Application& app, bool paged);
Task set_profiles_view(Application& app, bool paged);

// UiAction 14: a click on a connections column header (0 "name" ... 7
// "start"). Text columns start ascending, numbers and times descending; a
// second click reverses, a third leaves the table unsorted.
void set_connection_sort(Application& app, std::uint8_t column);

// UiAction 13: the list position as asked; the presentation clamps it.
void set_page_number(Application& app, std::uint64_t position);

// UiAction 2: hides the notice; an unacknowledged installer failure is shown
// again.
void dismiss_notice(Application& app);

// The shared resets of every view of the core's connections and proxies
// lists: their cached rows and orders are rebuilt by the next presentation.
void drop_list_caches(Application& app);

}  // namespace vantrell::desktop
