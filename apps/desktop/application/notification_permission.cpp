#include "desktop/application/notification_permission.hpp"

#include "desktop/application/host_tasks.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/view_panels.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

// Nothing the user is looking at or typing into would be covered.
bool window_quiet(const Application& app) {
  if (!app.window_shown || app.action_running || app.quitting) return false;
  return !page_covered(app) && !app.log_detail_key && !app.detection.check_detail_open;
}

Task on_permission_checked(Application& app, const NotificationPermissionChecked& checked) {
  app.permission_check_running = false;
  if (checked.error) {
    show_notice(app, "通知权限检查失败：" + *checked.error, true, false);
  } else if (checked.granted) {
    app.permission_prompt_wanted = false;
    if (app.pending_confirmation &&
        app.pending_confirmation->action.kind == kConfirmNotificationSettings)
      app.pending_confirmation.reset();
  } else if (checked.ask) {
    app.permission_prompt_wanted = true;
  }
  return maybe_prompt_notification_permission(app);
}

Task send_test_notification(Application& app) {
  if (app.test_notification_running || app.permission_check_running || app.quitting)
    return Task::none();
  app.test_notification_running = true;
  return test_notification(app.services, app.language);
}

}  // namespace

Task maybe_prompt_notification_permission(Application& app) {
  if (!app.permission_prompt_wanted || !window_quiet(app)) return Task::none();
  app.permission_prompt_wanted = false;
  const bool english = app.language == core::Language::english;
  return ask_confirmation(
      app, english ? "Allow system notifications" : "允许系统通知",
      english ? "Claude protection needs notification permission to report unexpected "
                "connections. Allow Vantrell notifications in system settings."
              : "Claude 保护的异常连接提醒需要系统通知权限。请在系统设置中允许 Vantrell "
                "发送通知。",
      english ? "Open notification settings" : "打开通知设置",
      ConfirmAction{.kind = kConfirmNotificationSettings});
}

Task maybe_start_permission_check(Application& app, const AppEvent& event) {
  const auto* window = std::get_if<WindowEvent>(&event);
  const bool first_moment =
      std::holds_alternative<Tick>(event) || (window && window->kind == WindowEventKind::opened);
  if (!first_moment || app.permission_check_started || app.permission_check_running || app.quitting)
    return Task::none();
  app.permission_check_running = true;
  app.permission_check_started = true;
  return permission_check_task(app.services);
}

Task open_notification_settings(Application& app) {
  return open_notification_settings_task(app.services);
}

std::optional<Task> handle_permission_event(Application& app, AppEvent& event) {
  if (const auto* checked = std::get_if<NotificationPermissionChecked>(&event))
    return on_permission_checked(app, *checked);
  if (const auto* finished = std::get_if<TestNotificationFinished>(&event)) {
    app.test_notification_running = false;
    if (finished->error) show_notice(app, "系统通知失败：" + *finished->error, true, false);
    return Task::none();
  }
  if (std::holds_alternative<NotificationPermissionDenied>(event)) {
    app.test_notification_running = false;
    app.permission_prompt_wanted = true;
    return maybe_prompt_notification_permission(app);
  }
  if (const auto* opened = std::get_if<NotificationSettingsOpened>(&event)) {
    if (opened->error)
      show_notice(app, "通知设置打开失败：" + *opened->error, true, false);
    else
      show_notice(app, "已打开系统通知设置，请允许 Vantrell 发送通知。", false, false);
    return Task::none();
  }
  if (const auto* action = std::get_if<UiActionEvent>(&event);
      action && action->target == UiActionTarget::view && action->code == UiAction::main_window_key)
    return send_test_notification(app);
  return std::nullopt;
}

}  // namespace vantrell::desktop
