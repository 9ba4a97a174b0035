#pragma once

// Every happening of the desktop host is one `AppEvent`: the tick, the
// backend becoming ready, a backend request and its reply, and the results of
// the host's own tasks. Task results that may arrive late carry the
// generation or serial their work was started with.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client-core/codec/json_value.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/detection/check_result.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "desktop-protocol/actions/ui_action.hpp"
#include "desktop/application/reply.hpp"
#include "desktop/application/requests.hpp"
#include "desktop/application/task.hpp"

namespace vantrell::desktop {

// The engine as the host and its tasks share it (client-runtime's handle).
using runtime::EngineCell;
using runtime::EngineGuard;
using runtime::lock_engine;
using runtime::make_shared_engine;
using runtime::SharedEngine;
using runtime::try_lock_engine;

// Identifies one UI window (one launch of the UI process).
using WindowId = std::uint64_t;

// The installation helper made ready for an update (see services.hpp).
class PreparedUpdateHelper;

// Raised once a second by the host.
struct Tick {};

// The backend start ended: the shared engine, or "初始化失败：" and why.
struct CoreReady {
  std::variant<SharedEngine, std::string> outcome{};
};

// A request of the host to the engine, raised by a UI action or the tray.
struct BackendRequestEvent {
  BackendRequest request{};
};

// The one result of a request task.
struct BackendReplyEvent {
  std::unique_ptr<BackendReply> reply{};
};

// The latency test of one proxy group (UiAction test_group_latency).
struct TestGroupLatency {
  std::string group{};
};

struct NoticeExpired {
  std::uint64_t generation = 0;
};

struct StartupEnvironmentCollected {
  core::JsonValue facts{};
};

struct HostNetworkRefreshed {
  std::uint64_t revision = 0;
  core::JsonValue result{};
};

struct TestNotificationFinished {
  std::optional<std::string> error{};
};

struct NotificationPermissionDenied {};

struct CheckItemFinished {
  std::variant<core::CheckResult, std::string> outcome{};
  std::string item_id{};
  std::uint64_t generation = 0;
};

struct UpdateHelperPrepared {
  std::variant<std::shared_ptr<PreparedUpdateHelper>, std::string> outcome{};
};

struct WebPageOpened {
  std::optional<std::string> error{};
  // What the result handler puts before an error ("无法打开官网", ...).
  std::string failure_label{};
};

struct WindowStateSaved {
  std::optional<std::string> error{};
};

struct ExitFinished {
  std::optional<std::string> error{};
};

// One step of bringing the window to its wanted size.
struct WindowGeometryStep {
  std::uint64_t serial = 0;
  float width = 0;
  float height = 0;
  WindowId window = 0;
  std::uint32_t attempt = 0;
};

struct WindowGeometryCheck : WindowGeometryStep {};
struct WindowGeometryRetry : WindowGeometryStep {};

// A wanted size for the window; a stale serial or no window ends the
// restore.
struct WindowGeometryTarget {
  bool has_window = false;
  WindowId window = 0;
  std::uint64_t serial = 0;
  float width = 0;
  float height = 0;
};

// What the window really took after a size command.
struct WindowGeometryObserved {
  WindowGeometryStep wanted{};
  float width = 0;
  float height = 0;
  bool maximized = false;
  std::uint8_t mode = 0;
};

struct WindowSizeReported {
  float width = 0;
  float height = 0;
};

// The window's state when a debounced save came due.
struct WindowStateObserved {
  std::uint64_t serial = 0;
  float width = 0;
  float height = 0;
  std::uint8_t mode = 0;
  bool maximized = false;
};

struct WindowSizeSettingDue {
  std::uint64_t serial = 0;
  float width = 0;
  float height = 0;
};

struct WindowStateSaveDue {
  std::uint64_t serial = 0;
  WindowId window = 0;
};

// What the UI window reported, with the UI instance it came from.
enum class WindowEventKind : std::uint8_t { opened, tick, resized, focused, closed };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::tick;
  WindowId instance = 0;
  float width = 0;
  float height = 0;
  // opened: the start-up flag of the UI's Hello.
  bool flag = false;
};

// A request to show the window (tray, a second start, the application).
// The host fills in the live UI instance when one runs and is not closing.
struct ShowWindow {
  std::optional<WindowId> live{};
};

struct SystemDarkChanged {
  bool dark = false;
};

// Codes 132 and 133: the focus request of the page search.
struct FocusRequest {
  std::optional<std::string> target{};
  bool select = false;
};

// The confirm or cancel key answered the open confirmation dialog.
struct ConfirmationAnswered {
  bool confirmed = false;
};

// The cancel key closed the detail view (or the log row's detail).
struct CloseDetail {
  bool log_row = false;
};

// A user action turned into an event of the controller's views, its rules
// page or its Claude page: the action's code with its parsed arguments.
enum class UiActionTarget : std::uint8_t { view, rule, claude };
struct UiActionEvent {
  UiActionTarget target = UiActionTarget::view;
  protocol::UiAction code = protocol::UiAction::navigate_page;
  // The id (or value) text as the code's row reads it.
  std::string text{};
  std::string value{};
  // A parsed number, when the row asks for one (absent: none).
  std::optional<std::int64_t> number{};
  bool flag = false;
};

// The file chooser's answer: its failure (already in the display language),
// or the chosen file (none: the user cancelled). The flag tells whether it
// was opened for the profile dialog.
struct FileChosen {
  std::optional<std::string> error{};
  std::optional<std::filesystem::path> path{};
  bool for_profile_dialog = false;
};

// A click in the tray menu (the tray thread's command): 0 show the window;
// 1, 2, 3 routing mode "rule", "global", "direct"; 4 system proxy; 5 TUN;
// 6 proxy off; 7 load the node menu; 8 select `node` of `group`; 9 quit.
struct TrayCommandEvent {
  std::uint8_t command = 0;
  std::string group{};
  std::string node{};
};

// The window's state captured when the quit began (none: no window).
struct ExitWindowState {
  struct Window {
    float width = 0;
    float height = 0;
    std::uint8_t mode = 0;
    bool maximized = false;
  };
  std::optional<Window> window{};
};

// The host started (or raised) the UI for an open request.
struct WindowOpenReported {
  WindowId window = 0;
};

// With a window: its size is read into the settings page's size inputs.
struct WindowSizeInputsWindow {
  std::optional<WindowId> window{};
};

// The outcome of a delay test: the delay of every node measured (0: not
// reachable), or the error text.
using DelayOutcome = std::variant<core::controller::DelayMap, std::string>;

struct GroupDelayTestFinished {
  DelayOutcome outcome{};
  std::string group{};
  std::uint64_t generation = 0;
};

struct AllDelayTestFinished {
  DelayOutcome outcome{};
  std::uint64_t generation = 0;
};

struct NodeRecheckFinished {
  bool failed = false;
  // The error chain when failed; else the re-check's message, if any.
  std::optional<std::string> text{};
  std::uint64_t generation = 0;
};

// The schedule of the all-nodes delay test came due.
struct ScheduledDelayTestDue {};

struct NotificationPermissionChecked {
  std::optional<std::string> error{};
  bool granted = false;
  // The user should be asked to allow notifications.
  bool ask = false;
};

struct NotificationSettingsOpened {
  std::optional<std::string> error{};
};

struct GeodataUpdateFinished {
  std::optional<std::string> error{};
};

using AppEvent = std::variant<
    Tick, CoreReady, BackendRequestEvent, BackendReplyEvent, TestGroupLatency, NoticeExpired,
    StartupEnvironmentCollected, HostNetworkRefreshed, TestNotificationFinished,
    NotificationPermissionDenied, CheckItemFinished, UpdateHelperPrepared, WebPageOpened,
    WindowStateSaved, ExitFinished, WindowGeometryCheck, WindowGeometryRetry, WindowGeometryTarget,
    WindowGeometryObserved, WindowSizeReported, WindowStateObserved, WindowSizeSettingDue,
    WindowStateSaveDue, WindowEvent, ShowWindow, SystemDarkChanged, FocusRequest,
    ConfirmationAnswered, CloseDetail, UiActionEvent, TrayCommandEvent, ExitWindowState,
    WindowOpenReported, WindowSizeInputsWindow, GroupDelayTestFinished, AllDelayTestFinished,
    NodeRecheckFinished, ScheduledDelayTestDue, NotificationPermissionChecked,
    NotificationSettingsOpened, GeodataUpdateFinished, FileChosen>;

// The unit of background work of the host: a task of events.
using Task = BasicTask<AppEvent>;

// How the start-up record names the event: "core_ready", "backend_reply",
// "show_window", "window_opened", "window_focused", "window_close", or "tick"
// for every other kind.
std::string_view startup_event_kind(const AppEvent& event);

}  // namespace vantrell::desktop
