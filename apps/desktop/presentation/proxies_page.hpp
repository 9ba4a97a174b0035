#pragma once

// The proxies page: the proxy groups that match the search, the active group
// first, paged 8 at a time when the user chose paging; the nodes of each
// opened group, 60 a page, two to a row, in the order the user picked. The
// node lists of the opened groups are cached in the application state
// (`group_rows_cache`) so that filtering and sorting a large group runs once
// per change of its inputs.

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

// Groups a page when paged; nodes a group page; groups opened by a search.
inline constexpr std::uint64_t kGroupsPerPage = 8;
inline constexpr std::uint64_t kNodesPerPage = 60;
inline constexpr std::size_t kSearchOpenedGroups = 4;

// Slot 0, `proxy_groups_paginated` and the pager (page 1 only).
void present_proxies_page(Pass& pass);

}  // namespace vantrell::desktop
