#pragma once

// The desktop host: the loop that owns the application state, the UI link
// and the window state. Every happening reaches it through the host loop's
// channel (an event, a host call, or a UI message wrapped in a host call);
// after each item the presentation is published to the UI once, and only
// when its encoded bytes changed. Nothing here is locked: only the loop
// touches the host (see application/README.md's rule).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "desktop-shell/shell/desktop_shell.hpp"
#include "desktop/application/application.hpp"
#include "desktop/application/backend_start.hpp"
#include "desktop/application/host_loop.hpp"
#include "desktop/application/startup.hpp"
#include "desktop/application/window_state.hpp"
#include "desktop/host/startup_record.hpp"
#include "desktop/host/ui_actions.hpp"
#include "desktop/host/ui_link.hpp"

namespace vantrell::desktop {

inline constexpr std::chrono::seconds kUiCloseGrace{3};
inline constexpr std::chrono::seconds kQuitWaitLimit{5};
inline constexpr std::chrono::milliseconds kWindowStateSaveDebounce{750};
inline constexpr std::chrono::seconds kTickPeriod{1};
inline constexpr char kShowWindowMarker[] = "show-window";

struct LaunchRequest {
  float width = 0;
  float height = 0;
  bool flag = true;
};

class DesktopHost final : public HostAccess {
 public:
  DesktopHost(Application& app, TaskRunner runner, core::BlockingPool& pool,
              std::shared_ptr<WindowStateStore> store, std::filesystem::path ui_program);

  // HostAccess: what the controller's host calls may do.
  std::optional<WindowId> latest_window() override;
  WindowId open_window(WindowId window, WindowStartOptions options) override;
  std::pair<float, float> window_size(WindowId window) override;
  void move_window(WindowId window, std::int32_t x, std::int32_t y) override;
  bool window_maximized(WindowId window) override;
  std::uint8_t window_mode(WindowId window) override;
  void window_command(WindowId window, WindowCommand command) override;
  std::optional<std::string> read_clipboard() override;
  void write_clipboard(std::string text) override;
  void request_focus(std::string element) override;
  bool system_dark_mode() override;
  void request_exit() override;

  // One `app` item of the loop.
  void process_app_event(AppEvent event);
  // One UI message, tagged with the UI instance it came from.
  void handle_ui_message(std::uint64_t ui_instance, protocol::UiMessage message);
  // Presentation pass and one SnapshotUpdate when the bytes changed.
  void publish_ui_state();
  // Starts the UI process, or raises the running one's window.
  void launch_ui_process(std::uint64_t instance, LaunchRequest request);
  // Closes the UI once its window is hidden and a close was requested.
  void close_hidden_ui();
  // Kills UIs that ignored `close` for 3 s, reaps ended ones, and notices a
  // UI that ended on its own.
  void reap_ui_processes();
  // Moves the UI's keyboard focus: the snapshot first, then the command.
  void focus_ui_element(const std::string& element);
  // Starts the start-up record's writer for `data_dir`.
  void start_startup_record_writer(const std::filesystem::path& data_dir);
  // Records the host state in the start-up record after an event.
  void record_state(std::string_view source);
  // A click in the tray: handed to the controller as its event.
  void handle_tray_command(const shell::TrayCommand& command);

  // The quit sequence after the loop: the UIs killed (each waited for at most
  // 5 s), the local engine stopped, the window state saved (its error is the
  // result).
  boost::asio::awaitable<core::Result<void>> shut_down();

  Application& app;
  TaskRunner runner;
  core::BlockingPool& pool;
  std::shared_ptr<WindowStateStore> store;
  std::filesystem::path ui_program;
  protocol::SharedModels models;
  protocol::Frame last_frame{};
  std::optional<UiLink> live_ui{};
  std::vector<UiLink> retired_ui{};
  std::optional<protocol::ViewState> view{};
  std::optional<std::chrono::steady_clock::time_point> save_deadline{};
  std::shared_ptr<StartupRecordWriter> startup_writer{};
  // The desktop integration (none: a host without a desktop session).
  std::shared_ptr<shell::DesktopShell> shell{};
  bool quit_requested = false;
  bool core_ready = false;
  bool last_dark = false;
  // Host flags written by the action conversion.
  bool declined_choice = false;
  bool open_popup = false;
  bool prompt_answered = false;

 private:
  // The event entry shared by the loop and the UI actions.
  Task dispatch(AppEvent event);
  void handle_user_action(protocol::ui_message::UserAction action);
  Task run_direct(const CallDirect& call);
  Task confirm_top_dialog();
  Task cancel_top_dialog();
  void record_view_state(protocol::ViewState view_state);
  void reset_presentation();
  void flush_window_state();
  void send_window(std::uint64_t instance, protocol::WindowCommand command);
  bool live_and_open(std::uint64_t instance) const;
  bool restore_view_flag() const;
};

// The program's host: builds the application state, starts the backend and
// the start-up tasks, launches the UI when the window starts visible, runs
// the loop on `executor` until quit and then the quit sequence. Returns the
// final window-state save's result.
struct HostOptions {
  boost::asio::any_io_executor executor;
  core::BlockingPool* pool = nullptr;
  Services services{};
  StartupInputs inputs{};
  BackendOptions backend{};
  std::shared_ptr<WindowStateStore> store{};
  // The UI program; resolved beside our own executable when empty.
  std::filesystem::path ui_program{};
  // Where the start-up record is kept; none: not persisted.
  std::optional<std::filesystem::path> data_dir{};
  // The desktop integration: tray clicks and the desktop's dark preference
  // reach the loop through it. The tray start-up (start_program_tray) makes
  // the window start hidden with --background.
  std::shared_ptr<shell::DesktopShell> shell{};
  std::optional<shell::TrayHandle> tray{};
};

// Starts the tray (180 s to come up, 240 s with --background); the end of
// its start-up wakes the loop of `sender`.
shell::TrayHandle start_program_tray(shell::DesktopShell& shell, const HostLoopSender& sender,
                                     bool background, core::Language language);

boost::asio::awaitable<core::Result<void>> run_desktop_host(HostOptions options,
                                                            HostLoopChannel channel);

}  // namespace vantrell::desktop
