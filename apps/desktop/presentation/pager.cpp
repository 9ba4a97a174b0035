#include "desktop/presentation/pager.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/presentation/property.hpp"

namespace vantrell::desktop {

std::uint64_t last_page_start(std::uint64_t total, std::uint64_t page_size) {
  if (total == 0) return 0;
  return (total - 1) - (total - 1) % page_size;
}

std::uint64_t page_window(std::uint64_t list_page, core::Language language,
                          protocol::ContractState& state, std::uint64_t total,
                          std::uint64_t page_size) {
  const std::uint64_t start = std::min(list_page, last_page_start(total, page_size));
  const std::uint64_t first = total > 0 ? start + 1 : 0;
  const std::uint64_t end = std::min(start + page_size, total);
  VANTRELL_PUT(state, page_start, to_int32(start));
  VANTRELL_PUT(state, page_has_previous, start != 0);
  VANTRELL_PUT(state, page_has_next, start + page_size < total);
  VANTRELL_PUT(state, page_range_text,
               core::uses_chinese(language) ? fmt::format("{} 条 · {}–{}", total, first, end)
                                            : fmt::format("{} items · {}–{}", total, first, end));
  return start;
}

}  // namespace vantrell::desktop
