#include "desktop-ui/bridge/action_bridge.hpp"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop-ui/binding/snapshot_binding.hpp"

namespace vantrell::ui {

namespace {

constexpr int kDialogWithDetail = 12;

std::string to_utf8(const QString& text) {
  return text.toStdString();
}

const char* scroll_offset_name(std::size_t index) {
  static constexpr const char* kNames[13] = {
      "scroll_offset_1", "scroll_offset_2",  "scroll_offset_3",  "scroll_offset_4",
      "scroll_offset_5", "scroll_offset_6",  "scroll_offset_7",  "scroll_offset_8",
      "scroll_offset_9", "scroll_offset_10", "scroll_offset_11", "scroll_offset_12",
      "scroll_offset_13"};
  return kNames[index];
}

std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool platform_reports_position() {
  return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

}  // namespace

std::uint64_t advance_action_counter(std::uint64_t& counter) {
  if (counter < std::numeric_limits<std::uint64_t>::max()) ++counter;
  return counter;
}

void send_user_action(const UiSender& sender, MainWindow& window, std::uint64_t& counter,
                      protocol::UiAction code, const QString& id, const QString& value) {
  const auto serial = advance_action_counter(counter);
  send_to_host(sender, protocol::ui_message::UserAction{serial, code, to_utf8(id), to_utf8(value),
                                                        capture_view_state(window)});
}

void install_action_handler(Bridge& bridge, ActionHandlerState state) {
  bridge.set_action_handler(
      [state = std::move(state)](const UiActionArgs& args) { on_ui_action(state, args); });
}

void install_view_state_handler(Bridge& bridge, MainWindowWeak window, UiSender sender) {
  bridge.set_view_state_handler([window = std::move(window), sender = std::move(sender)] {
    on_view_state_changed(window, sender);
  });
}

void on_ui_action(const ActionHandlerState& state, const UiActionArgs& args) {
  const QString id = args.id;
  const QString value = args.value;
  const auto window = state.window.lock();
  if (!window) return;
  const auto code = protocol::ui_action_from_code(args.code);
  if (!code) return;

  const auto serial = advance_action_counter(*state.action_counter);
  if (*code == protocol::UiAction::copy_sampling_script ||
      *code == protocol::UiAction::copy_log_line) {
    Bridge* bridge = bridge_global(*window);
    *state.pending_copy = PendingCopy{id, static_cast<std::int32_t>(serial & 0xffffffffu),
                                      bridge != nullptr ? bridge->copy_request_id() : 0};
  }
  send_to_host(state.sender,
               protocol::ui_message::UserAction{serial, *code, to_utf8(id), to_utf8(value),
                                                capture_view_state(*window)});
}

void on_view_state_changed(const MainWindowWeak& window, const UiSender& sender) {
  const auto strong = window.lock();
  if (!strong) return;
  send_to_host(sender, protocol::ui_message::WindowClosed{capture_view_state(*strong)});
}

void on_close_requested(const MainWindowWeak& window) {
  const auto strong = window.lock();
  if (!strong) return;
  QObject* yaml = yaml_document_global(*strong);
  if (yaml != nullptr && yaml->property("view_mode").toInt() != 0) {
    QMetaObject::invokeMethod(yaml, "request_page", Q_ARG(QVariant, QVariant(-2)));
    return;
  }
  if (Bridge* bridge = bridge_global(*strong)) bridge->set_close_requested(true);
}

protocol::ViewState capture_view_state(MainWindow& window) {
  protocol::ViewState state;
  if (QObject* app_state = app_state_global(window)) {
    state.layout_first = app_state->property("current_page").toInt();
    for (std::size_t i = 0; i < state.layout.size(); ++i) {
      state.layout[i] = app_state->property(scroll_offset_name(i)).toFloat();
    }
    if (app_state->property("dialog_kind").toInt() == kDialogWithDetail) {
      state.page_detail = window.dialog_detail_number();
    }
  }
  state.position = window_position(window);
  std::tie(state.maximized, state.fullscreen) = window_state_flags(window);
  state.view_flag = window.view_flag();
  if (WindowPrefs* prefs = window_prefs_global(window)) {
    state.prefs_flag_a = prefs->nodes_list_view();
    state.prefs_flag_b = prefs->profiles_list_view();
  }
  return state;
}

std::pair<bool, bool> window_state_flags(MainWindow& window) {
  QQuickWindow* w = window.handle();
  if (w == nullptr) return {false, false};
  const auto states = w->windowStates();
  return {states.testFlag(Qt::WindowMaximized), states.testFlag(Qt::WindowFullScreen)};
}

std::optional<std::pair<std::int32_t, std::int32_t>> window_position(MainWindow& window) {
  QQuickWindow* w = window.handle();
  if (w == nullptr || !platform_reports_position()) return std::nullopt;
  const double ratio = w->devicePixelRatio();
  const QPoint outer = w->framePosition();
  return std::pair{saturate_i32(std::llround(outer.x() * ratio)),
                   saturate_i32(std::llround(outer.y() * ratio))};
}

bool restore_view_state(const std::optional<protocol::ViewState>& view_state, MainWindow& window) {
  if (!view_state) return false;
  if (WindowPrefs* prefs = window_prefs_global(window)) {
    prefs->set_nodes_list_view(view_state->prefs_flag_a);
    prefs->set_profiles_list_view(view_state->prefs_flag_b);
  }
  QQuickWindow* w = window.handle();
  if (w != nullptr) {
    if (view_state->position) {
      const auto [x, y] =
          clamp_to_monitors(window, view_state->position->first, view_state->position->second);
      const double ratio = w->devicePixelRatio();
      w->setFramePosition(QPoint(static_cast<int>(std::lround(x / ratio)),
                                 static_cast<int>(std::lround(y / ratio))));
    }
    auto states = w->windowStates();
    if (states.testFlag(Qt::WindowMaximized) != view_state->maximized) {
      states.setFlag(Qt::WindowMaximized, view_state->maximized);
      w->setWindowStates(states);
    }
    if (states.testFlag(Qt::WindowFullScreen) != view_state->fullscreen) {
      states.setFlag(Qt::WindowFullScreen, view_state->fullscreen);
      w->setWindowStates(states);
    }
  }
  return view_state->maximized || view_state->fullscreen;
}

void apply_saved_view(const protocol::ViewState& view_state,
                      const std::shared_ptr<MainWindow>& window) {
  window->set_view_flag(view_state.view_flag);
  const MainWindowWeak weak = window;
  const auto page = view_state.layout_first;
  const auto offsets = view_state.layout;
  const auto detail = view_state.page_detail;
  QTimer::singleShot(16, [weak, page, offsets, detail] {
    const auto strong = weak.lock();
    if (!strong) return;
    QObject* app_state = app_state_global(*strong);
    if (app_state == nullptr) return;
    if (app_state->property("current_page").toInt() != page) return;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const float offset = offsets[i];
      const double clamped = std::isnan(offset) || offset > 0.0f ? 0.0 : offset;
      write_property(*app_state, scroll_offset_name(i), QVariant(clamped));
    }
    if (detail && app_state->property("dialog_kind").toInt() == kDialogWithDetail) {
      strong->set_dialog_detail_number(*detail);
    }
  });
}

std::pair<std::int32_t, std::int32_t> clamp_to_monitors(std::span<const MonitorRect> monitors,
                                                        std::int64_t width, std::int64_t height,
                                                        std::int32_t x, std::int32_t y) {
  if (monitors.empty()) return {x, y};
  const std::int64_t wx = x;
  const std::int64_t wy = y;
  for (const auto& m : monitors) {
    if (wx + width - 64 >= m.x && wy >= m.y && wx < m.x + m.width - 64 &&
        wy < m.y + m.height - 32) {
      return {x, y};
    }
  }
  const auto& m = monitors.front();
  const std::int64_t nx = wx < m.x ? m.x : std::min(wx, std::max(m.x, m.x + m.width - width));
  const std::int64_t ny = wy < m.y ? m.y : std::min(wy, std::max(m.y, m.y + m.height - height));
  return {saturate_i32(nx), saturate_i32(ny)};
}

std::pair<std::int32_t, std::int32_t> clamp_to_monitors(MainWindow& window, std::int32_t x,
                                                        std::int32_t y) {
  std::vector<MonitorRect> monitors;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    const double r = screen->devicePixelRatio();
    monitors.push_back(MonitorRect{std::llround(g.x() * r), std::llround(g.y() * r),
                                   std::llround(g.width() * r), std::llround(g.height() * r)});
  }
  QQuickWindow* w = window.handle();
  if (w == nullptr) return {x, y};
  const double ratio = w->devicePixelRatio();
  const QSize size = w->frameGeometry().size();
  return clamp_to_monitors(monitors, std::llround(size.width() * ratio),
                           std::llround(size.height() * ratio), x, y);
}

void keep_window_on_screen(MainWindow& window) {
  const auto [maximized, full_screen] = window_state_flags(window);
  if (maximized || full_screen) return;
  const auto position = window_position(window);
  if (!position) return;
  const auto clamped = clamp_to_monitors(window, position->first, position->second);
  if (clamped == *position) return;
  QQuickWindow* w = window.handle();
  const double ratio = w->devicePixelRatio();
  w->setFramePosition(QPoint(static_cast<int>(std::lround(clamped.first / ratio)),
                             static_cast<int>(std::lround(clamped.second / ratio))));
}

}  // namespace vantrell::ui
