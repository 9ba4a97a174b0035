#include "desktop/application/lifecycle.hpp"

#include <atomic>

#include "client-core/text/unicode.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/gui_session.hpp"
#include "client-runtime/platform/openers.hpp"
#include "desktop/application/backend_start.hpp"
#include "desktop/application/dispatch.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/notification_permission.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/view_events.hpp"
#include "desktop/application/window_events.hpp"
#include "desktop/host/window_store.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

constexpr float kDefaultWindowWidth = 950;
constexpr float kDefaultWindowHeight = 700;

bool dialog_unchanged(const Application& app) {
  if (!app.profile_dialog) return true;
  const ProfileDialog& dialog = *app.profile_dialog;
  std::string_view name;
  std::string_view source;
  for (const core::Profile& profile : app.profiles) {
    if (profile.id == dialog.id) {
      name = profile.name;
      source = profile.source;
    }
  }
  return core::text::trim_white_space(dialog.name) == core::text::trim_white_space(name) &&
         core::text::trim_white_space(dialog.source) == core::text::trim_white_space(source);
}

void record_show_request(Application& app, std::string_view source) {
  core::JsonValue::Object detail;
  detail.emplace("source", std::string(source));
  record_startup_event(app.startup_record, "show_requested", std::move(detail));
}

// Only while the core may be started now: the same test that enables the
// home page's retry button.
bool core_start_allowed(const Application& app) {
  return !app.core_running && app.protection_switch == kNoProtectionSwitch &&
         !app.request_running && !app.action_running && !app.quitting && !update_busy(app.update);
}

Task on_retry_start(Application& app) {
  if (!core_start_allowed(app)) return Task::none();
  clear_notice(app);
  show_pending_installer_failure(app);
  if (app.backend && !app.backend_remote) return submit_backend_request(app, request::StartCore{});
  // Without a local backend the backend itself is started again; its
  // "core_ready" replaces the one held.
  cancel_latency_tests(app.latency);
  cancel_detection(app.detection);
  set_core_changing(app.host_network, true);
  app.request_running = true;
  app.action_running = true;
  if (!app.backend_options) {
    // Nothing to start the backend with: the start fails visibly.
    return Task::ready(CoreReady{std::string("初始化失败：后台无法重新启动")});
  }
  return backend_start_task(*app.backend_options);
}

// The tray's start-up report, once it is there. A task when the report
// ends the tick (a deferred close replayed, or the hidden window shown).
std::optional<Task> take_tray_report(Application& app) {
  if (!app.tray_startup) return std::nullopt;
  auto report = app.tray_startup->poll();
  if (!report) return std::nullopt;
  app.tray_startup_record = app.tray_startup->diagnostics();
  app.tray_startup.reset();
  app.tray_starting = false;
  const bool replay_close = std::exchange(app.close_deferred, false);
  if (auto* tray = std::get_if<std::shared_ptr<TrayPort>>(&*report)) {
    app.tray = std::move(*tray);
    app.tray_error.reset();
    app.tray->update_menu(app.status, app.language, false);
    app.tray->set_speed(app.settings.tray_speed ? app.status : std::nullopt);
    if (!replay_close) return std::nullopt;
    return dispatch_app_event(
        app, WindowEvent{.kind = WindowEventKind::closed, .instance = app.close_deferred_window});
  }
  const std::string& text = std::get<std::string>(*report);
  app.tray_error = text;
  show_notice(app, "托盘不可用：" + text + "；关闭窗口将退出。", true, false);
  if (app.window_shown) return std::nullopt;
  record_show_request(app, "tray_failed");
  return show_window_task();
}

Task on_tick(Application& app) {
  Task prompt = maybe_prompt_notification_permission(app);
  if (auto ended = take_tray_report(app)) return Task::merge(std::move(prompt), std::move(*ended));
  if (runtime::take_gui_exit_request() || backend_shutdown_requested(app.backend))
    return Task::merge(std::move(prompt), quit_application(app));
  if (app.data_dir && runtime::take_show_window_marker_in(*app.data_dir)) {
    record_show_request(app, "external_show_marker");
    return Task::merge(std::move(prompt), show_window_task());
  }
  if (!app.window_shown && !app.settings.tray_speed) {
    app.hidden_ticks = static_cast<std::uint8_t>((app.hidden_ticks + 1) % kHiddenTickPeriod);
    if (app.hidden_ticks != 0) return prompt;
  }
  if (!app.backend || app.request_running) return prompt;
  const Scope scope = app.window_shown ? scope_for_page(app.page, true) : Scope::Other;
  return Task::merge(std::move(prompt), enqueue_backend_request(app, request::Refresh{}, scope));
}

Task on_tray_command(Application& app, TrayCommandEvent command) {
  if (app.tray) app.tray->update_menu(app.status, app.language, true);
  switch (command.command) {
    case 0:
      record_show_request(app, "tray_click");
      return show_window_task();
    case 1:
      return submit_backend_request(app, request::SetRoutingMode{"rule"});
    case 2:
      return submit_backend_request(app, request::SetRoutingMode{"global"});
    case 3:
      return submit_backend_request(app, request::SetRoutingMode{"direct"});
    case 4:
      return submit_backend_request(app, request::SetProxyMode{1});
    case 5:
      // The tray's "TUN 模式" item is checked already: nothing to switch.
      if (app.status && app.status->tun) return Task::none();
      return on_backend_request(app, request::SetProxyMode{2});
    case 6:
      return submit_backend_request(app, request::SetProxyMode{0});
    case 7:
      return submit_backend_request(app, request::LoadTrayNodes{});
    case 8:
      return submit_backend_request(
          app, request::SelectNode{std::move(command.group), std::move(command.node)});
    case 9:
      return confirm_quit(app);
    default:
      return Task::none();
  }
}

Task on_show_window(Application& app, const ShowWindow& show) {
  app.close_deferred = false;
  if (!show.live) return open_main_window(app);
  app.window_shown = true;
  return Task::merge(submit_backend_request(app, request::Refresh{}),
                     window_command_task(*show.live, WindowCommand{.code = 3}));
}

Task window_state_capture() {
  return host_call<AppEvent>([](HostAccess& host) -> AppEvent {
    const std::optional<WindowId> window = host.latest_window();
    if (!window) return ExitWindowState{};
    const auto [width, height] = host.window_size(*window);
    return ExitWindowState{ExitWindowState::Window{.width = width,
                                                   .height = height,
                                                   .mode = host.window_mode(*window),
                                                   .maximized = host.window_maximized(*window)}};
  });
}

Task on_exit_window_state(Application& app, const ExitWindowState& state) {
  if (state.window && app.window_state) {
    const ExitWindowState::Window& window = *state.window;
    (void)record_window_size(*app.window_state, window.maximized, window.mode != 0, window.width,
                             window.height);
  }
  std::shared_ptr<WindowStateStore> store = app.window_state;
  if (!store) store = new_window_state_store({}, WindowState{});
  return exit_task(app.services, std::move(store), app.backend, app.language,
                   control_client_remote_engine());
}

Task on_exit_finished(Application& app, const ExitFinished& finished) {
  if (!finished.error) {
    return Task::then<std::monostate>(host_call<std::monostate>([](HostAccess& host) {
                                        host.request_exit();
                                        return std::monostate{};
                                      }),
                                      [](std::monostate) { return Task::none(); });
  }
  app.quitting = false;
  show_notice(app, "退出失败：" + *finished.error, true, true);
  if (update_busy(app.update)) {
    app.update.failure_text = "更新失败：客户端无法正常退出，请检查代理恢复或内核状态";
  }
  return Task::none();
}

}  // namespace

bool nothing_unsaved(const Application& app) {
  const bool draft_empty = !app.draft_open || (app.draft_name.empty() && app.draft_source.empty());
  return draft_empty && !has_unapplied_edits(app.rules_page) && dialog_unchanged(app);
}

Task confirm_quit(Application& app) {
  if (nothing_unsaved(app)) return quit_application(app);
  const bool english = app.language == core::Language::english;
  Task ask = ask_confirmation(
      app, english ? "Discard changes and quit?" : "退出并放弃修改？",
      english ? "Unsaved or unapplied changes will be discarded. The core will stop and the "
                "system proxy will be restored."
              : "有尚未保存或应用的修改。退出后将丢弃这些修改，并关闭内核、恢复系统代理。",
      english ? "Discard and quit" : "放弃并退出", ConfirmAction{.kind = kConfirmQuit});
  return Task::merge(std::move(ask), show_window_task());
}

Task quit_application(Application& app) {
  if (app.quitting) return Task::none();
  cancel_latency_tests(app.latency);
  cancel_detection(app.detection);
  close_connection_details(app);
  cancel_claude_checks(app.claude_page);
  app.tray_startup.reset();
  app.quitting = true;
  if (app.window_save_timer) app.window_save_timer->abort();
  app.window_save_timer.reset();
  ++app.window_save_serial;
  return window_state_capture();
}

Task show_window_task() {
  return host_call<AppEvent>(
      [](HostAccess& host) -> AppEvent { return ShowWindow{host.latest_window()}; });
}

Task window_command_task(WindowId window, WindowCommand command) {
  auto call = host_call<std::monostate>([window, command](HostAccess& host) {
    host.window_command(window, command);
    return std::monostate{};
  });
  return Task::then<std::monostate>(std::move(call), [](std::monostate) { return Task::none(); });
}

Task open_main_window(Application& app) {
  if (app.quitting || app.window_opening) return Task::none();
  app.window_opening = true;
  app.window_shown = true;
  const auto [width, height] = app.window_state
                                   ? current_window_size(*app.window_state)
                                   : std::pair{kDefaultWindowWidth, kDefaultWindowHeight};
  static std::atomic<std::uint64_t> next_request{1};
  const WindowStartOptions options{
      .width = width, .height = height, .request_id = next_request.fetch_add(1)};
  Task open = host_call<AppEvent>([options](HostAccess& host) -> AppEvent {
    return WindowOpenReported{host.open_window(0, options)};
  });
  return Task::merge(std::move(open), submit_backend_request(app, request::Refresh{}));
}

bool backend_shutdown_requested(const std::optional<SharedEngine>& backend) {
  if (!backend) return false;
  auto guard = try_lock_engine(*backend);
  if (!guard || !guard->control_server()) return false;
  return guard->control_server()->shutdown_requested().raised();
}

std::optional<Task> handle_lifecycle_event(Application& app, AppEvent& event) {
  if (std::holds_alternative<Tick>(event)) return on_tick(app);
  if (auto* command = std::get_if<TrayCommandEvent>(&event))
    return on_tray_command(app, std::move(*command));
  if (const auto* show = std::get_if<ShowWindow>(&event)) return on_show_window(app, *show);
  if (std::holds_alternative<WindowOpenReported>(event)) {
    app.window_opening = false;
    return Task::none();
  }
  if (const auto* state = std::get_if<ExitWindowState>(&event))
    return on_exit_window_state(app, *state);
  if (const auto* finished = std::get_if<ExitFinished>(&event))
    return on_exit_finished(app, *finished);
  if (const auto* action = std::get_if<UiActionEvent>(&event);
      action && action->target == UiActionTarget::view && action->code == UiAction::start_core)
    return on_retry_start(app);
  return std::nullopt;
}

}  // namespace vantrell::desktop
