#pragma once

// The connections table of the connections page (and the first rows of it on
// the home page): the connections that match the search, sorted by the
// chosen column, 60 a page; its sort key; and the connection details dialog.
// The filtered and sorted order is cached in the application state
// (`connection_order_cache`) until the connections, the search or the sort
// change.

#include <string_view>

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

struct ConnectionStatus;

inline constexpr std::uint64_t kConnectionsPerPage = 60;

// Step 7: `connection_sort_key` and `connection_sort_descending`.
void present_connection_sort(Pass& pass);

// Whether every word of the lower-cased query occurs, ignoring case, in the
// connection's host names, destination address, rule, rule payload or chain.
bool connection_matches(const ConnectionStatus& connection, std::string_view query);

// Slot 2 on the home page and the connections page; the pager on the
// connections page only.
void present_connection_list(Pass& pass);

// The connection details dialog (kind 10).
void present_connection_dialog(Pass& pass);

}  // namespace vantrell::desktop
