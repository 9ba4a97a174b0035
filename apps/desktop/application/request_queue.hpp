#pragma once

// The backend request queue. Handlers never call the engine: they submit a
// `BackendRequest`. The queue applies the Claude protection lock, runs one
// request at a time and keeps at most 16 waiting, lets a newer appearance
// change replace a waiting one of the same variant (and shows it at once),
// never queues a `Refresh` but remembers it for after the running request,
// and turns the request into a task that ends with one "backend_reply".
//
// The protection lock holds while the settings carry a Claude protection or
// a protection switch is in flight (`protection_switch` not 2).

#include <cstddef>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

inline constexpr std::size_t kQueuedRequestLimit = 16;

bool protection_locked(const Application& app);

// The arm of the event that carries a BackendRequest.
Task on_backend_request(Application& app, BackendRequest request);

// Chooses the scope of the page shown and enqueues. A Refresh on the rules
// page without loaded rules becomes LoadRules for the active profile.
Task submit_backend_request(Application& app, BackendRequest request);

// The queue itself: the request task when the request starts now, else
// Task::none (queued, remembered, refused or dropped).
Task enqueue_backend_request(Application& app, BackendRequest request, Scope scope);

// Writes every waiting appearance change, oldest first, into the settings
// and recomputes the dark mode shown.
void reapply_waiting_appearance(Application& app);

// The periodic update check, when its schedule is due, no action runs and
// nothing waits.
Task check_update_if_due(Application& app);

// Asks before a profile is deleted (the confirmation then submits
// DeleteProfile).
Task confirm_profile_deletion(Application& app, const std::string& profile_id);

// The confirmation kind of a profile deletion; its payload is the id.
inline constexpr std::uint8_t kConfirmDeleteProfile = 32;

}  // namespace vantrell::desktop
