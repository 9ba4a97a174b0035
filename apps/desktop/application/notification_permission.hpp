#pragma once

// Claude protection reports unexpected connections as desktop notifications,
// so the host makes sure the desktop lets it send them: the permission is
// checked once a run, a refused test notification wants the question again,
// and the question waits until the window is quiet (no dialog, draft,
// detail panel or prompt open), so that it never covers typed work.

#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The confirmation kind of the permission question; accepting it opens the
// desktop's notification settings.
inline constexpr std::uint8_t kConfirmNotificationSettings = 37;

// The test notification (UiAction 3), its outcome, the permission check's
// and the settings' results; none: not one of them.
std::optional<Task> handle_permission_event(Application& app, AppEvent& event);

// Asks the user to allow notifications when that is wanted and the window is
// quiet.
Task maybe_prompt_notification_permission(Application& app);

// On the first tick or window opening of the run: starts the permission
// check (once).
Task maybe_start_permission_check(Application& app, const AppEvent& event);

// Accepting the permission question: the desktop's notification settings.
Task open_notification_settings(Application& app);

}  // namespace vantrell::desktop
