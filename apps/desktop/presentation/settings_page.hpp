#pragma once

// The settings page and everything that mirrors a setting elsewhere:
// appearance, network options with the Fake-IP exclusion list, tray and
// start-at-login options, the input texts as typed, the geodata status, the
// update section with its status line, and the accent colour dialog.

#include <string>

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

// Step 2 (first half): the global override switch.
void present_global_override(Pass& pass);

// Step 3 (second half): accent colour, seasonal appearance, theme pack, theme
// mode, text size.
void present_appearance(Pass& pass);

// Step 4: the settings flags and the Fake-IP exclusion rows (only on the
// settings page with the exclusions sub-page open while the window is shown).
void present_settings_flags(Pass& pass);

// Step 7: the input texts, the geodata status, the node sort and the update
// section.
void present_settings_inputs(Pass& pass);

// Whether the typed mixed port is not a port number or differs from the
// setting.
bool mixed_port_unsaved(std::string_view typed, std::uint16_t setting);

// The update status line: a message, the download progress or the summary.
std::string update_status_text(const Application& app, core::Language language);

// The accent colour dialog (kind 12).
void present_accent_dialog(Pass& pass);

}  // namespace vantrell::desktop
