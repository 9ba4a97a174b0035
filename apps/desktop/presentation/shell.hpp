#pragma once

// What every page shares: the program version, the page shown, the backend
// and core state, the Claude protection notice, the host's busy flags, the
// transient notice, the window header (subscription, node, modes, traffic),
// the home page's network overview and the generic prompt dialog.

#include <cstdint>
#include <string>
#include <utility>

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

// The program version the record announces.
inline constexpr std::string_view kAppVersion = "0.7.5";

// Step 1: version, copy result, page, backend and core state, host network.
void present_shell(Pass& pass);

// The notice of a protection switch in progress or of the active protection:
// its text (a stored message) and tone.
std::pair<std::string, std::int32_t> protection_notice(const Application& app);

// Step 2: the protection notice.
void present_protection_notice(Pass& pass);

// Step 3 (first half): busy, quitting, idle and activity flags.
void present_host_flags(Pass& pass);

// Step 5: the notice's flags, age and text.
void present_notices(Pass& pass);

// Step 6: search text, subscription, node, modes, rates and totals.
void present_header(Pass& pass);

// Step 8 (second half): the home page's network overview.
void present_overview(Pass& pass);

// The prompt dialog (kind 1).
void present_prompt_dialog(Pass& pass);

// The application holds a pending prompt.
bool prompt_pending(const Application& app);

}  // namespace vantrell::desktop
