#include "desktop/application/view_events.hpp"

#include <algorithm>
#include <limits>

#include "desktop/application/lifecycle.hpp"
#include "desktop/application/navigation.hpp"
#include "desktop/application/notification_permission.hpp"
#include "desktop/application/profile_dialogs.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/rule_editing.hpp"
#include "desktop/application/view_panels.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

std::optional<Task> handle_view_action(Application& app, UiActionEvent& action) {
  switch (action.code) {
    case UiAction::navigate_page: {
      const auto page = number_or<std::uint8_t>(action, 0);
      return navigate_page(app, page < kPageCount ? page : 0);
    }
    case UiAction::set_page_search:
      set_page_search(app, std::move(action.text));
      return Task::none();
    case UiAction::set_node_sort:
      return set_node_sort(app, std::min<std::uint8_t>(number_or<std::uint8_t>(action, 2), 2));
    case UiAction::set_proxy_groups_paged:
      return set_proxy_groups_paged(app, action.flag);
    case UiAction::set_profiles_view:
      return set_profiles_view(app, action.flag);
    case UiAction::set_connection_sort:
      set_connection_sort(app, std::min<std::uint8_t>(number_or<std::uint8_t>(action, 0), 7));
      return Task::none();
    case UiAction::set_page_number:
      set_page_number(app, action.number ? static_cast<std::uint64_t>(*action.number) : 0);
      return Task::none();
    case UiAction::dismiss_notice:
      dismiss_notice(app);
      return Task::none();
    case UiAction::request_quit:
      return confirm_quit(app);
    case UiAction::toggle_ip_visibility:
      app.exit_ip_toggle = !app.exit_ip_toggle;
      return Task::none();
    default:
      return std::nullopt;
  }
}

// The confirm key: the pending confirmation's action is carried out, unless
// a backend action runs, the host quits or the question is not readable yet.
Task accept_confirmation(Application& app) {
  if (app.action_running || app.quitting || !app.pending_confirmation) return Task::none();
  const auto& deadline = app.pending_confirmation->deadline;
  if (deadline && *deadline > app.services.now()) return Task::none();
  const ConfirmAction action = std::move(app.pending_confirmation->action);
  app.pending_confirmation.reset();
  switch (action.kind) {
    case kConfirmDeleteProfile:
      return submit_backend_request(app, request::DeleteProfile{action.payload});
    case kConfirmQuit:
      return quit_application(app);
    case kConfirmCloseProfileDialog:
    case kConfirmDiscardImportDraft:
      return accept_profile_dialog_confirmation(app, action.kind);
    case kConfirmNotificationSettings:
      return open_notification_settings(app);
    default:
      if (action.kind < kRuleEventCount)
        return handle_rule_event(app, RuleEvent{.kind = static_cast<RuleEventKind>(action.kind)});
      return Task::none();
  }
}

}  // namespace

void close_connection_details(Application& app) {
  app.selected_connection.reset();
  app.connection_lookup.reset();
}

std::optional<Task> handle_view_event(Application& app, AppEvent& event) {
  if (const auto* answer = std::get_if<ConfirmationAnswered>(&event)) {
    if (answer->confirmed) return accept_confirmation(app);
    app.pending_confirmation.reset();
    return Task::none();
  }
  auto* action = std::get_if<UiActionEvent>(&event);
  if (!action || action->target != UiActionTarget::view) return std::nullopt;
  return handle_view_action(app, *action);
}

}  // namespace vantrell::desktop
