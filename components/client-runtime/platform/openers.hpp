#pragma once

// Small services of the Linux desktop: opening a file, folder or web address
// with the user's default application (GIO), the show-window marker of a
// second start, the tray host check on the session bus and the display
// adjustment at start. All of them block; the desktop host runs them on its
// blocking pool (the tray check runs on the tray's start-up thread).

#include <filesystem>
#include <functional>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-runtime/platform/session_bus.hpp"

namespace vantrell::runtime {

// Hands the address to the default application ("无法打开默认应用").
core::Result<void> open_uri(std::string_view address);
// Opens a file or folder (relative paths against the current directory).
core::Result<void> open_path(const std::filesystem::path& path);
// Opens the file with the default application for "text/plain".
core::Result<void> open_in_text_editor(const std::filesystem::path& path);
// open_path, else open_in_text_editor (whose failure is returned).
core::Result<void> open_path_or_editor(const std::filesystem::path& path);
// Only an https address with a host and without NUL bytes ("网页地址无效");
// an address that does not parse fails with the parser's text.
core::Result<void> open_web_address(std::string_view address);
// The local browser check page: `address` + "report" must pass
// `check_report_address` (the check page's own rule), then the address opens.
core::Result<void> open_check_page(
    std::string_view address,
    const std::function<core::Result<void>(std::string_view)>& check_report_address);

// Removes the marker "show-window" of the data directory; whether there was one.
bool take_show_window_marker();
bool take_show_window_marker_in(const std::filesystem::path& data_dir);

// Whether a status-notifier host is registered with the watcher on the
// session bus (1 s limit, no service started). Errors: "无法连接桌面 D-Bus 会话",
// "无法构建托盘查询", "当前桌面没有可用托盘宿主", "托盘宿主返回无效状态".
core::Result<void> tray_host_available(const BusAddress& bus = std::nullopt);

// Under WSL with an X display, drops WAYLAND_DISPLAY and WAYLAND_SOCKET from
// the environment so that both programs use X11. Call before any thread starts.
void platform_start_hook();

}  // namespace vantrell::runtime
