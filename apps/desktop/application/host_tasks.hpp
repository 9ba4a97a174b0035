#pragma once

// The host's smaller background tasks: the test notification, a single
// detection item, the update helper's preparation, opening a web page,
// saving the window state, the exit, and the timers that raise one event
// after a fixed delay. Each yields exactly one event (none when aborted) and
// receives only copies and shared handles when it is made.
//
// Error texts: the whole chain (`Error::chain_text`, outermost first, joined
// with ": ") or the outermost message alone, as stated per task.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client-core/i18n/language.hpp"
#include "desktop/application/events.hpp"
#include "desktop/application/services.hpp"
#include "desktop/application/window_state.hpp"

namespace vantrell::desktop {

inline constexpr std::chrono::milliseconds kGeometryCheckDelay{100};
inline constexpr std::chrono::milliseconds kWindowSizeSettingDelay{250};
inline constexpr std::chrono::milliseconds kWindowStateSaveDelay{350};
inline constexpr std::chrono::seconds kNoticeLifetime{5};

// Waits `delay` on the runtime's timer (services.sleep), then yields `event`.
Task deferred_event(const Services& services, std::chrono::steady_clock::duration delay,
                    AppEvent event);

// Title "Vantrell", body "喵!" in Chinese, else "Meow!". Yields
// TestNotificationFinished (whole-chain text on failure), or
// NotificationPermissionDenied when the desktop refused it.
Task test_notification(const Services& services, core::Language language);

// Asks the desktop whether notifications are allowed (blocking pool).
// Yields NotificationPermissionChecked: granted and ask, or the whole-chain
// error text.
Task permission_check_task(const Services& services);

// Opens the desktop's notification settings (blocking pool). Yields
// NotificationSettingsOpened with the whole-chain error text, or none.
Task open_notification_settings_task(const Services& services);

// Runs one catalogue check unless `abort` is set, racing it against the
// abort: the abort gives "检测已取消", a failure its outermost text. Yields
// CheckItemFinished with the item id and `generation`.
Task check_item_task(const Services& services, std::string item_id, std::uint16_t mixed_port,
                     std::shared_ptr<AbortCell> abort, std::uint64_t generation);

// Prepares the installation helper on the blocking pool. Yields
// UpdateHelperPrepared: the helper, its whole-chain error, or
// "安装助手无法启动，请重试" when the job ended without a result.
Task prepare_update_helper_task(const Services& services,
                                std::shared_ptr<const UpdatePackage> package,
                                std::optional<std::filesystem::path> data_dir);

// Opens an address on the blocking pool. Yields WebPageOpened with the
// outermost error text (or none) and the failure label.
Task open_web_page_task(const Services& services, std::string url, std::string failure_label);

// Saves the window state. Yields WindowStateSaved with the whole-chain text
// of a failure, or none.
Task save_window_state_task(const Services& services, std::shared_ptr<WindowStateStore> store);

// What the exit needs of a remote engine (the control client forwards it).
class RemoteEngineControl {
 public:
  virtual ~RemoteEngineControl() = default;
  // Asks the background to quit, under the control client's time limit.
  virtual boost::asio::awaitable<core::Result<void>> quit(runtime::Engine& engine) = 0;
  // Forgets that the background's core runs.
  virtual void forget_running(runtime::Engine& engine) = 0;
};

// Through the engine's control client: "quit" under the client's time
// limit; forgetting clears the mirror's running flag.
std::shared_ptr<RemoteEngineControl> control_client_remote_engine();

// Saves the window state (a failure only reaches standard error), then,
// under the engine's lock: stops the local engine (stop_engine), or asks a
// remote background to quit; a failed quit still counts as success once the
// data directory's instance.lock can be taken. Yields ExitFinished with the
// outermost error text, or none.
Task exit_task(const Services& services, std::shared_ptr<WindowStateStore> store,
               std::optional<SharedEngine> engine, core::Language language,
               std::shared_ptr<RemoteEngineControl> remote);

}  // namespace vantrell::desktop
