#include "desktop/application/view_panels.hpp"

#include "client-core/text/unicode.hpp"
#include "desktop/application/dispatch.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/view_events.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

// The IP check page, whose open check detail Escape closes.
constexpr std::uint8_t kIpCheckPage = 7;

// Escape closes the topmost open thing, one per press.
Task close_topmost(Application& app) {
  if (app.pending_confirmation) {
    app.pending_confirmation.reset();
    return Task::none();
  }
  if (app.draft_open)
    return dispatch_app_event(
        app, UiActionEvent{.code = UiAction::close_subscription_draft, .flag = false});
  if (app.accent_picker_open) {
    app.accent_picker_open = false;
    return Task::none();
  }
  if (app.profile_dialog)
    return dispatch_app_event(app, UiActionEvent{.code = UiAction::close_profile_dialog});
  if (app.log_detail_key) {
    app.log_detail_key.reset();
    return Task::none();
  }
  if (app.selected_connection) {
    close_connection_details(app);
    return Task::none();
  }
  if (app.claude_page.prompt != 2) {
    app.claude_page.prompt = 2;
    return Task::none();
  }
  if (app.exclusions_open) {
    app.exclusions_open = false;
    app.exclusion_input.clear();
    app.exclusion_error.clear();
    return Task::none();
  }
  if (app.page == kIpCheckPage) app.detection.check_detail_open = false;
  return Task::none();
}

Task on_shortcut(Application& app, const FocusRequest& key) {
  if (!app.window_shown || app.quitting) return Task::none();
  if (!key.target) return close_topmost(app);
  const bool find_key = key.select && core::text::to_ascii_lower(*key.target) == "f";
  if (find_key && !page_covered(app)) app.focus_request = "page-search";
  return Task::none();
}

std::optional<Task> on_panel_action(Application& app, UiActionEvent& action) {
  if (action.target != UiActionTarget::view) return std::nullopt;
  switch (action.code) {
    case UiAction::set_flag_93:
      return submit_backend_request(app, request::SetThemeMode{number_or<std::uint8_t>(action, 0)});
    case UiAction::set_text_scale:
      return submit_backend_request(app,
                                    request::SetTextScale{number_or<std::uint16_t>(action, 100)});
    case UiAction::set_tray_speed:
      return submit_backend_request(app, request::SetTraySpeed{action.flag});
    case UiAction::select_connection:
      close_connection_details(app);
      app.selected_connection = std::move(action.text);
      return Task::none();
    case UiAction::set_log_level_filter:
      app.log_level_filter = number_or<std::uint8_t>(action, kAllLogLevels);
      app.list_page = 0;
      return Task::none();
    case UiAction::log_row_action:
      app.log_detail_key = std::move(action.text);
      return Task::none();
    case UiAction::set_flag_96:
      app.accent_picker_open = true;
      return Task::none();
    default:
      return std::nullopt;
  }
}

}  // namespace

bool page_covered(const Application& app) {
  if (app.pending_confirmation || app.profile_dialog || app.draft_open || app.accent_picker_open)
    return true;
  if (app.selected_connection || app.claude_page.prompt != 2) return true;
  if (app.page != kRulesPage) return false;
  const RulesPage& rules = app.rules_page;
  return rules.details_open || rules.editor || rules.move_prompt_open ||
         rules.pending_profile_switch;
}

std::optional<Task> handle_panel_event(Application& app, AppEvent& event) {
  if (const auto* key = std::get_if<FocusRequest>(&event)) return on_shortcut(app, *key);
  if (const auto* dark = std::get_if<SystemDarkChanged>(&event)) {
    app.system_dark = dark->dark;
    recompute_effective_dark(app);
    return Task::none();
  }
  if (auto* action = std::get_if<UiActionEvent>(&event)) return on_panel_action(app, *action);
  return std::nullopt;
}

}  // namespace vantrell::desktop
