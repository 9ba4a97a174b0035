#pragma once

// The availability detection page (progress, filters and their choices, the
// exit summary, the category rows and the check rows, 60 a page) with its
// check details dialog, and the two dialogs of the Claude checks: the
// additional browser sample and the confirmation that switches Claude
// protection on.

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

inline constexpr std::uint64_t kChecksPerPage = 60;

// Every detection property, slots 5 and 6 and the pager (page 7 only).
void present_detection_page(Pass& pass);

// The check details dialog (kind 11).
void present_check_dialog(Pass& pass);

// Additional sample (kind 8) and enable Claude protection (kind 7).
void present_sample_dialog(Pass& pass);
void present_protection_dialog(Pass& pass);

}  // namespace vantrell::desktop
