#pragma once

// What the application controller needs of subsystems that live elsewhere:
// the execution of backend requests, platform services, single detection
// checks, the update helper and checks, and the Claude checks. Each is a
// narrow interface with a default (`default_services`); tests hand in
// doubles. Tasks receive shared copies of these handles, never the
// application state.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-core/detection/check_result.hpp"
#include "client-core/error/error.hpp"
#include "client-core/i18n/language.hpp"
#include "client-runtime/platform/notifications.hpp"
#include "desktop/application/control_listener.hpp"
#include "desktop/application/events.hpp"
#include "desktop/application/reply.hpp"
#include "desktop/application/requests.hpp"

namespace vantrell::desktop {

struct Application;

// The inputs of one request task, copied from the application state when the
// request starts.
struct RequestInput {
  SharedEngine engine{};
  std::uint64_t backend_revision = 0;
  // The profile shown by the rules page (only while that page is shown).
  std::optional<std::string> rules_profile{};
  std::optional<std::string> active_profile{};
  bool protection_on = false;
  bool rules_edits_unapplied = false;
  BackendRequest request{};
  bool window_shown = false;
  core::Language language = core::Language::chinese;
  Scope scope = Scope::Other;
};

// Performs a request's engine operation and collects the backend's state
// into exactly one reply (a failed operation gives `failed` and its text).
class RequestExecutor {
 public:
  virtual ~RequestExecutor() = default;
  virtual boost::asio::awaitable<BackendReply> execute(RequestInput input) = 0;
};

// The error code of send_notification when the desktop refuses the
// notification (the notification permission is missing).
inline constexpr std::string_view kNotificationRefused = runtime::kNotificationRefusedCode;

struct NotificationPermission {
  bool granted = false;
  bool ask = false;
};

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  // One desktop notification.
  virtual boost::asio::awaitable<core::Result<void>> send_notification(std::string title,
                                                                       std::string body) = 0;
  // Opens an absolute HTTPS address with the desktop's default handler.
  // Blocking.
  virtual core::Result<void> open_web_url(const std::string& url) = 0;
  // The start-at-login entry and session facts as one JSON value. Blocking.
  virtual core::JsonValue linux_startup_facts() = 0;
  // Whether the start-at-login entry exists.
  virtual core::Result<bool> autostart_enabled() = 0;
  // The host network inspection report; its file-system work goes to `pool`.
  virtual boost::asio::awaitable<core::JsonValue> inspect_host_network(
      core::BlockingPool& pool) = 0;
  // Whether the desktop lets this program send notifications, and whether
  // the user should be asked to allow them. Blocking.
  virtual core::Result<NotificationPermission> notification_permission() = 0;
  // Opens the desktop's notification settings. Blocking.
  virtual core::Result<void> open_notification_settings() = 0;
};

class DetectionService {
 public:
  virtual ~DetectionService() = default;
  // Runs one catalogue check through the proxy on `mixed_port`.
  virtual boost::asio::awaitable<core::Result<core::CheckResult>> run_check_by_id(
      std::string id, std::uint16_t mixed_port) = 0;
};

// The installation helper of an update, made ready to run.
class PreparedUpdateHelper {
 public:
  virtual ~PreparedUpdateHelper() = default;
};

// The package an update installs, shared between the update state and the
// helper's preparation.
struct UpdatePackage {
  std::filesystem::path file{};
  std::string version{};
  std::string digest{};
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Prepares the installation helper for `package`. Blocking.
  virtual core::Result<std::shared_ptr<PreparedUpdateHelper>> prepare_update_helper(
      std::shared_ptr<const UpdatePackage> package, std::uint32_t pid,
      const std::optional<std::filesystem::path>& data_dir) = 0;
  // The periodic update check, started when the schedule says it is due.
  virtual Task start_update_check(Application& app) = 0;
};

class ClaudeService {
 public:
  virtual ~ClaudeService() = default;
  // A new Claude check of the Claude check page.
  virtual Task start_claude_check(Application& app) = 0;
};

// The running tray as the controller sees it.
class TrayPort {
 public:
  virtual ~TrayPort() = default;
  virtual void update_menu(const std::optional<StatusSnapshot>& status, core::Language language,
                           bool after_command) = 0;
  // The speed line: the status's traffic, or none to remove it.
  virtual void set_speed(const std::optional<StatusSnapshot>& status) = 0;
  virtual void set_node_menu(TrayNodeMenu menu) = 0;
};

// What the user may choose in the desktop's file chooser.
enum class FilePurpose : std::uint8_t { subscription = 0, theme_pack = 1 };

// The desktop's file chooser for one existing local file.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Ends with the user's answer, the chooser titled in `language`;
  // `for_profile_dialog` comes back unchanged.
  virtual boost::asio::awaitable<FileChosen> choose_file(FilePurpose purpose,
                                                         core::Language language,
                                                         bool for_profile_dialog) = 0;
};

// Starts the replacement of the core's geodata files; the task reports the
// outcome.
class GeodataService {
 public:
  virtual ~GeodataService() = default;
  virtual Task start_geodata_update(SharedEngine engine, bool started_by_user) = 0;
};

// The tray's start-up until it has reported.
class TrayStartupPort {
 public:
  virtual ~TrayStartupPort() = default;
  // None while the tray still starts; then the running tray, or why it
  // failed. Reports once.
  virtual std::optional<std::variant<std::shared_ptr<TrayPort>, std::string>> poll() = 0;
  // The start-up's diagnostics record as it stands.
  virtual core::JsonValue diagnostics() = 0;
};

// Waits `delay` on a steady timer of the awaiting coroutine's executor.
boost::asio::awaitable<void> steady_sleep(std::chrono::steady_clock::duration delay);

struct Services {
  std::shared_ptr<RequestExecutor> requests{};
  std::shared_ptr<PlatformServices> platform{};
  std::shared_ptr<DetectionService> detection{};
  std::shared_ptr<UpdateService> updates{};
  std::shared_ptr<ClaudeService> claude{};
  std::shared_ptr<FileChooser> files{};
  // None: the settings page's geodata button does nothing.
  std::shared_ptr<GeodataService> geodata{};
  core::BlockingPool* pool = nullptr;
  // The monotonic clock and the timer of the host's delays.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::duration)> sleep =
      steady_sleep;
};

// The services of this build: requests go to the engine's own operations
// where they exist, the platform services to the desktop's own
// (desktop_platform_services); the rest report that they are not available
// yet.
Services default_services(core::BlockingPool& pool);

// The request executor on the engine's own operations (execute_command,
// commands.hpp).
std::shared_ptr<RequestExecutor> engine_request_executor(
    std::shared_ptr<PlatformServices> platform);

// The platform services of the Linux desktop (client-runtime's platform):
// notifications through the freedesktop service, web pages through the
// default handler, the start-up facts, the start-at-login entry and the host
// network inspection.
std::shared_ptr<PlatformServices> desktop_platform_services();

// The file chooser of the XDG desktop portal on the user's session bus.
std::shared_ptr<FileChooser> desktop_file_chooser();

}  // namespace vantrell::desktop
