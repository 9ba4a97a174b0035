#pragma once

// The one page window shared by every paged list: the range text and the two
// paging flags under the list, and the first row shown. The list of the
// current page calls `page_window` once per pass with its row count and page
// size, then reads `page_start` back to know which rows to build.

#include <cstdint>

#include "client-core/i18n/language.hpp"
#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::desktop {

// Writes `page_range_text`, `page_has_previous`, `page_has_next` and
// `page_start` for `total` rows shown `page_size` (above 0) at a time,
// starting at `list_page` clamped to the first row of the last page (not
// aligned to a page boundary). Returns the start.
std::uint64_t page_window(std::uint64_t list_page, core::Language language,
                          protocol::ContractState& state, std::uint64_t total,
                          std::uint64_t page_size);

// The first row of the last page of `total` rows (0 without rows).
std::uint64_t last_page_start(std::uint64_t total, std::uint64_t page_size);

}  // namespace vantrell::desktop
