#pragma once

// The profiles page's host-side dialogs: the subscription import draft (a
// name and a source, typed or chosen in the file chooser), the profile edit
// dialog, and the choosing of a subscription file for either. The host keeps
// what the user typed, refuses to lose it without asking, checks the fields
// and sends one request; downloading, validating and storing are the
// backend's. The delete question is confirm_profile_deletion's
// (request_queue.hpp).

#include <cstdint>
#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The confirmation kinds of closing a changed profile dialog and of
// discarding a non-empty import draft.
inline constexpr std::uint8_t kConfirmCloseProfileDialog = 33;
inline constexpr std::uint8_t kConfirmDiscardImportDraft = 34;

// The events of the dialogs: the UI actions 18 to 21 and 26 to 31 and the
// file chooser's answer for a subscription file; none: not one of them.
std::optional<Task> handle_profile_dialog_event(Application& app, AppEvent& event);

// Accepting the confirmation `kind` (33 or 34).
Task accept_profile_dialog_confirmation(Application& app, std::uint8_t kind);

// A save of the profile dialog is under way: a backend action runs or a
// SaveProfile waits in the queue.
bool profile_save_pending(const Application& app);

}  // namespace vantrell::desktop
