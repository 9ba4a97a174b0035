#pragma once

// The log page (the lines that pass the level filter and the search, newest
// first, 60 a page) with its log details dialog, and the network tools
// page's state.

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

inline constexpr std::uint64_t kLogLinesPerPage = 60;

// Steps 7 and 8: the tool's target, running flag, index and output lines.
void present_network_tool(Pass& pass);

// `log_level_filter_label` (every page while the window is shown).
void present_log_filter(Pass& pass);

// Slot 4 and the pager (page 5 only).
void present_log_list(Pass& pass);

// The log details dialog (kind 13).
void present_log_dialog(Pass& pass);

}  // namespace vantrell::desktop
