#pragma once

// The action bridge and the window's view state.
//
// `Bridge.action` calls become `UserAction` messages stamped with the next
// action serial and the view state at that moment; copy actions also leave a
// `PendingCopy` for the next snapshot to answer. The view state is captured
// from `AppState`, the main window and the platform window, restored at start
// (`restore_view_state`) and on the host's request (`apply_saved_view`).

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "client-ui/window/main_window.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "desktop-ui/link/ui_channel.hpp"
#include "desktop-ui/startup/ui_context.hpp"

namespace vantrell::ui {

struct ActionHandlerState {
  MainWindowWeak window;
  UiSender sender;
  ActionCounter action_counter;
  PendingCopyCell pending_copy;
};

void install_action_handler(Bridge& bridge, ActionHandlerState state);
void install_view_state_handler(Bridge& bridge, MainWindowWeak window, UiSender sender);

void on_ui_action(const ActionHandlerState& state, const UiActionArgs& args);
void on_view_state_changed(const MainWindowWeak& window, const UiSender& sender);
// The window's close request: the YAML document view gets the page request
// -2 when it is open, otherwise Bridge's close-request flag is set. The
// window itself always stays.
void on_close_requested(const MainWindowWeak& window);

// The next action serial: one higher, staying at the largest value.
std::uint64_t advance_action_counter(std::uint64_t& counter);

// Sends one `UserAction` with the next serial and a fresh view state.
void send_user_action(const UiSender& sender, MainWindow& window, std::uint64_t& counter,
                      protocol::UiAction code, const QString& id, const QString& value);

protocol::ViewState capture_view_state(MainWindow& window);
// Applies the window part of a view state (preference flags, position,
// maximized, full screen); true when it asked for maximized or full screen.
bool restore_view_state(const std::optional<protocol::ViewState>& view_state, MainWindow& window);
// Applies the page part (view flag at once; scroll offsets and dialog detail
// 16 ms later, only while the page is still the saved one).
void apply_saved_view(const protocol::ViewState& view_state,
                      const std::shared_ptr<MainWindow>& window);

// (maximized, full screen) of the window.
std::pair<bool, bool> window_state_flags(MainWindow& window);
// The window's outer position in physical pixels, when the platform reports one.
std::optional<std::pair<std::int32_t, std::int32_t>> window_position(MainWindow& window);

// A monitor's origin and size in physical pixels.
struct MonitorRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Keeps a window of (width, height) at (x, y) when at least 64 pixels of its
// width and a 32-pixel strip below its top edge lie on some monitor; else
// moves it onto the first monitor. No monitors: unchanged.
std::pair<std::int32_t, std::int32_t> clamp_to_monitors(std::span<const MonitorRect> monitors,
                                                        std::int64_t width, std::int64_t height,
                                                        std::int32_t x, std::int32_t y);
std::pair<std::int32_t, std::int32_t> clamp_to_monitors(MainWindow& window, std::int32_t x,
                                                        std::int32_t y);
void keep_window_on_screen(MainWindow& window);

}  // namespace vantrell::ui
