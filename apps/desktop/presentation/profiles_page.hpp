#pragma once

// The profiles page (the subscriptions, searchable and paged 60 at a time
// when the user chose paging) and the two subscription dialogs: import
// subscription and edit subscription.

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

inline constexpr std::uint64_t kProfilesPerPage = 60;

// Slot 1, `profiles_paginated` and the pager (page 2 only).
void present_profiles_page(Pass& pass);

// Step 7: the import dialog's texts as typed, on every pass.
void present_import_inputs(Pass& pass);

// The application holds an open import dialog / profile edit dialog.
bool import_dialog_open(const Application& app);
bool profile_dialog_open(const Application& app);

// Import subscription (kind 3) and edit subscription (kind 2).
void present_import_dialog(Pass& pass);
void present_profile_dialog(Pass& pass);

}  // namespace vantrell::desktop
