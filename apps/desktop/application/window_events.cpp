#include "desktop/application/window_events.hpp"

#include <cmath>

#include <fmt/format.h>

#include "desktop/application/dispatch.hpp"
#include "desktop/application/host_loop.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/lifecycle.hpp"
#include "desktop/application/navigation.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/host/window_store.hpp"

namespace vantrell::desktop {

namespace {

WindowCommand minimum_size() {
  return WindowCommand{.code = 1, .width = kMinimumWindowWidthPx, .height = kMinimumWindowHeightPx};
}

WindowCommand resize(float width, float height) {
  return WindowCommand{.code = 5, .width = width, .height = height};
}

// The commands, in order, as one host call; then `next`.
Task send_commands(WindowId window, std::vector<WindowCommand> commands, Task next = Task::none()) {
  auto call = host_call<std::monostate>([window, commands](HostAccess& host) {
    for (const WindowCommand& command : commands)
      host.window_command(window, command);
    return std::monostate{};
  });
  auto shared_next = std::make_shared<Task>(std::move(next));
  return Task::then<std::monostate>(
      std::move(call), [shared_next](std::monostate) { return std::move(*shared_next); });
}

Task settle_timer(const Application& app, WindowGeometryStep step) {
  return deferred_event(app.services, kGeometryCheckDelay, WindowGeometryCheck{step});
}

// The window's maximised flag, mode byte and size, turned into an event.
template <class F>
Task window_state_query(WindowId window, F make_event) {
  return host_call<AppEvent>([window, make_event](HostAccess& host) -> AppEvent {
    const bool maximized = host.window_maximized(window);
    const std::uint8_t mode = host.window_mode(window);
    const auto [width, height] = host.window_size(window);
    return make_event(maximized, mode, width, height);
  });
}

bool pending_and_current(const Application& app, std::uint64_t serial) {
  return serial == app.window_size_serial && app.window_resize_pending && !app.quitting;
}

// A check of a retired target: the minimum size returns once no restore is
// pending.
Task after_stale_check(const Application& app, WindowId window) {
  if (app.window_resize_pending || app.quitting) return Task::none();
  return send_commands(window, {minimum_size()});
}

// Stores a normal window's size; a change is written to the file.
Task store_geometry(Application& app, std::uint8_t mode, bool maximized, float width,
                    float height) {
  if (!app.window_state) return Task::none();
  if (!record_window_size(*app.window_state, maximized, mode != 0, width, height))
    return Task::none();
  return save_window_state_task(app.services, app.window_state);
}

Task on_target(Application& app, const WindowGeometryTarget& target) {
  if (target.serial != app.window_size_serial) return Task::none();
  if (!target.has_window) {
    app.window_resize_pending = false;
    return Task::none();
  }
  app.window_resize_pending = true;
  app.window_width_input = fmt::format("{}", std::lround(target.width));
  app.window_height_input = fmt::format("{}", std::lround(target.height));
  ++app.window_save_serial;
  if (app.window_save_timer) app.window_save_timer->abort();
  app.window_save_timer.reset();
  const WindowGeometryStep step{.serial = target.serial,
                                .width = target.width,
                                .height = target.height,
                                .window = target.window,
                                .attempt = 0};
  return send_commands(target.window,
                       {WindowCommand{.code = 0}, WindowCommand{.code = 4, .flag = false},
                        resize(target.width, target.height)},
                       settle_timer(app, step));
}

Task on_check(Application& app, const WindowGeometryCheck& check) {
  if (!pending_and_current(app, check.serial)) return after_stale_check(app, check.window);
  const WindowGeometryStep step = check;
  return window_state_query(
      check.window,
      [step](bool maximized, std::uint8_t mode, float width, float height) -> AppEvent {
        return WindowGeometryObserved{
            .wanted = step, .width = width, .height = height, .maximized = maximized, .mode = mode};
      });
}

bool size_matches(const WindowGeometryObserved& observed) {
  return std::isfinite(observed.width) && std::isfinite(observed.height) &&
         std::fabs(observed.wanted.width - observed.width) <= 1 &&
         std::fabs(observed.wanted.height - observed.height) <= 1;
}

Task on_observed(Application& app, const WindowGeometryObserved& observed) {
  const WindowGeometryStep& wanted = observed.wanted;
  if (!pending_and_current(app, wanted.serial)) return after_stale_check(app, wanted.window);
  const bool matches = size_matches(observed);
  if (matches || wanted.attempt >= kGeometryAttempts) {
    app.window_resize_pending = false;
    set_window_size_inputs(app, observed.width, observed.height);
    Task save = matches ? store_geometry(app, observed.mode, observed.maximized, observed.width,
                                         observed.height)
                        : Task::none();
    return Task::merge(std::move(save), send_commands(wanted.window, {minimum_size()}));
  }
  // Some window managers ignore a resize to the size they believe the window
  // already has: a small detour makes them apply it.
  const float nudged = wanted.width < kLargestWindowSidePx ? wanted.width + 2 : wanted.width - 2;
  WindowGeometryStep retry = wanted;
  retry.attempt = wanted.attempt + 1;
  return send_commands(
      wanted.window, {resize(nudged, wanted.height)},
      deferred_event(app.services, kGeometryCheckDelay, WindowGeometryRetry{retry}));
}

Task on_retry(Application& app, const WindowGeometryRetry& retry) {
  if (!pending_and_current(app, retry.serial)) return after_stale_check(app, retry.window);
  const WindowGeometryStep step = retry;
  return send_commands(retry.window, {resize(retry.width, retry.height)}, settle_timer(app, step));
}

Task on_size_setting_due(Application& app, const WindowSizeSettingDue& due) {
  if (due.serial != app.window_size_serial) return Task::none();
  return host_call<AppEvent>([due](HostAccess& host) -> AppEvent {
    const std::optional<WindowId> window = host.latest_window();
    return WindowGeometryTarget{.has_window = window.has_value(),
                                .window = window.value_or(0),
                                .serial = due.serial,
                                .width = due.width,
                                .height = due.height};
  });
}

Task on_save_due(Application& app, const WindowStateSaveDue& due) {
  if (due.serial != app.window_save_serial || app.quitting) return Task::none();
  app.window_save_timer.reset();
  const std::uint64_t serial = due.serial;
  return window_state_query(
      due.window,
      [serial](bool maximized, std::uint8_t mode, float width, float height) -> AppEvent {
        return WindowStateObserved{.serial = serial,
                                   .width = width,
                                   .height = height,
                                   .mode = mode,
                                   .maximized = maximized};
      });
}

Task on_state_observed(Application& app, const WindowStateObserved& observed) {
  if (observed.serial != app.window_save_serial || app.window_resize_pending || app.quitting)
    return Task::none();
  return store_geometry(app, observed.mode, observed.maximized, observed.width, observed.height);
}

Task report_size(WindowId window) {
  return host_call<AppEvent>([window](HostAccess& host) -> AppEvent {
    const auto [width, height] = host.window_size(window);
    return WindowSizeReported{width, height};
  });
}

Task on_window_close(Application& app, WindowId window) {
  if (app.tray) {
    // Hidden to the tray: nothing shown needs the page's work or caches,
    // and typed work stays.
    app.window_shown = false;
    cancel_overview_probes(app.overview);
    retire_window_geometry(app);
    app.window_opening = false;
    if (app.status) trim_status(*app.status, Scope::Other);
    if (!has_unapplied_edits(app.rules_page)) unload_rules_snapshot(app.rules_page);
    drop_list_caches(app);
    return Task::merge(enqueue_backend_request(app, request::Refresh{}, Scope::Other),
                       send_commands(window, {WindowCommand{.code = 2}}));
  }
  if (app.tray_starting && !app.close_deferred) {
    // The tray may still take the window's place: the close waits for it,
    // and a second close quits.
    app.close_deferred = true;
    app.close_deferred_window = window;
    show_notice(app, std::string(label_tray_starting_close(app.language)), false, false);
    return Task::none();
  }
  // Without a tray, closing the window ends the program (asking first when
  // typed work would be lost).
  app.close_deferred = false;
  return confirm_quit(app);
}

Task on_window_report(Application& app, const WindowEvent& report) {
  switch (report.kind) {
    case WindowEventKind::opened: {
      app.window_opening = false;
      if (report.flag) {
        app.window_resize_pending = false;
        return Task::none();
      }
      ++app.window_size_serial;
      const auto [width, height] =
          app.window_state ? current_window_size(*app.window_state) : std::pair{950.0f, 700.0f};
      return dispatch_app_event(app, WindowGeometryTarget{.has_window = true,
                                                          .window = report.instance,
                                                          .serial = app.window_size_serial,
                                                          .width = width,
                                                          .height = height});
    }
    case WindowEventKind::tick:
      if (app.window_resize_pending) return Task::none();
      return send_commands(report.instance, {minimum_size()}, report_size(report.instance));
    case WindowEventKind::resized: {
      set_window_size_inputs(app, report.width, report.height);
      Task minimum = app.window_resize_pending ? Task::none()
                                               : send_commands(report.instance, {minimum_size()});
      return Task::merge(std::move(minimum), schedule_window_state_save(app, report.instance));
    }
    case WindowEventKind::focused:
      app.window_shown = true;
      return submit_backend_request(app, request::Refresh{});
    case WindowEventKind::closed:
      return on_window_close(app, report.instance);
  }
  return Task::none();
}

}  // namespace

void set_window_size_inputs(Application& app, float width, float height) {
  if (app.window_resize_pending) return;
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
  app.window_width_input = fmt::format("{}", std::lround(width));
  app.window_height_input = fmt::format("{}", std::lround(height));
}

Task schedule_window_state_save(Application& app, WindowId window) {
  ++app.window_save_serial;
  if (app.window_save_timer) app.window_save_timer->abort();
  app.window_save_timer.reset();
  if (app.quitting) return Task::none();
  auto [task, handle] = Task::abortable(deferred_event(
      app.services, kWindowStateSaveDelay, WindowStateSaveDue{app.window_save_serial, window}));
  app.window_save_timer = std::move(handle);
  return std::move(task);
}

void retire_window_geometry(Application& app) {
  app.window_resize_pending = false;
  ++app.window_size_serial;
  ++app.window_save_serial;
  if (app.window_save_timer) app.window_save_timer->abort();
  app.window_save_timer.reset();
}

std::optional<Task> handle_window_event(Application& app, AppEvent& event) {
  if (const auto* target = std::get_if<WindowGeometryTarget>(&event))
    return on_target(app, *target);
  if (const auto* check = std::get_if<WindowGeometryCheck>(&event)) return on_check(app, *check);
  if (const auto* observed = std::get_if<WindowGeometryObserved>(&event))
    return on_observed(app, *observed);
  if (const auto* retry = std::get_if<WindowGeometryRetry>(&event)) return on_retry(app, *retry);
  if (const auto* due = std::get_if<WindowSizeSettingDue>(&event))
    return on_size_setting_due(app, *due);
  if (const auto* inputs = std::get_if<WindowSizeInputsWindow>(&event)) {
    if (!inputs->window) return Task::none();
    return report_size(*inputs->window);
  }
  if (const auto* reported = std::get_if<WindowSizeReported>(&event)) {
    set_window_size_inputs(app, reported->width, reported->height);
    return Task::none();
  }
  if (const auto* due = std::get_if<WindowStateSaveDue>(&event)) return on_save_due(app, *due);
  if (const auto* observed = std::get_if<WindowStateObserved>(&event))
    return on_state_observed(app, *observed);
  if (const auto* saved = std::get_if<WindowStateSaved>(&event)) {
    if (saved->error) show_notice(app, "无法保存窗口状态：" + *saved->error, true, false);
    return Task::none();
  }
  if (const auto* report = std::get_if<WindowEvent>(&event)) return on_window_report(app, *report);
  return std::nullopt;
}

}  // namespace vantrell::desktop
