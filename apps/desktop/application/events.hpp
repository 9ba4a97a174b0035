#pragma once

// Every happening of the desktop host is one `AppEvent`: the tick, the
// backend becoming ready, a backend request and its reply, and the results of
// the host's own tasks. Task results that may arrive late carry the
// generation or serial their work was started with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client-core/codec/json_value.hpp"
#include "client-core/detection/check_result.hpp"
#include "desktop/application/engine_handle.hpp"
#include "desktop/application/reply.hpp"
#include "desktop/application/requests.hpp"
#include "desktop/application/task.hpp"

namespace vantrell::desktop {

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

struct WindowSizeSettingDue {
  std::uint64_t serial = 0;
  float width = 0;
  float height = 0;
};

struct WindowStateSaveDue {
  std::uint64_t serial = 0;
  WindowId window = 0;
};

using AppEvent = std::variant<Tick, CoreReady, BackendRequestEvent, BackendReplyEvent,
                              TestGroupLatency, NoticeExpired, StartupEnvironmentCollected,
                              HostNetworkRefreshed, TestNotificationFinished,
                              NotificationPermissionDenied, CheckItemFinished, UpdateHelperPrepared,
                              WebPageOpened, WindowStateSaved, ExitFinished, WindowGeometryCheck,
                              WindowGeometryRetry, WindowSizeSettingDue, WindowStateSaveDue>;

// The unit of background work of the host: a task of events.
using Task = BasicTask<AppEvent>;

// How the start-up record names the event: "core_ready", "backend_reply", or
// "tick" for every other kind.
std::string_view startup_event_kind(const AppEvent& event);

}  // namespace vantrell::desktop
