#pragma once

// The first stage of handle_app_event: the events of the window's views
// (pages and lists, detail panels, keys and dialogs). An event that is not
// one of them is handed back untouched.

#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// None: the event is not a view event.
std::optional<Task> handle_view_event(Application& app, AppEvent& event);

// Closes the open connection details and forgets their destination lookup.
void close_connection_details(Application& app);

}  // namespace vantrell::desktop
