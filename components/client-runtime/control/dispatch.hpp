#pragma once

// The control command dispatcher: the one place where a command that passed
// the server's token check runs on the engine.
//
// Every command goes through the same frame: take the engine lock, run the
// Claude-protection gate, let go. The long commands (recover-unreachable,
// import, subscription-source, delay, geo-update and the three update
// installs) then work without the lock and take it themselves where they
// need it, so that meta and snapshot stay answerable meanwhile. Every other
// command takes the lock again, runs the gate again on the now current
// settings (another client may have changed them in the gap), bumps the
// engine revision when it changes state (also when it then fails), and runs
// under the lock.
//
// The geodata download and installation, the YAML source view's pages, the
// client's self-update and the desktop services (notifications, start at
// login) are reached through `DispatchServices`, so tests can stand in for
// them; its defaults call the engine's operations and the real desktop
// services, and answer the self-update with a clear "not available" text
// until the program can update itself.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/config/source_view.hpp"
#include "client-core/control/command.hpp"
#include "client-core/control/protocol.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-core/rules/rule_list.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kSettingsConflict[] = "设置已被另一客户端修改，请刷新后重试";
inline constexpr char kPortZero[] = "代理端口必须非零";
inline constexpr char kShortcutProfileChanged[] = "当前订阅已变化，请返回快捷规则页重新选择";
inline constexpr char kUnknownShortcut[] = "未知快捷规则";
inline constexpr char kShortcutIncluded[] = "订阅已包含此规则，无需重复添加；请返回刷新";
inline constexpr char kRecheckIncomplete[] = "节点状态复测未完成，已保留网络设置：";
inline constexpr char kStartAfterInstallTerminalOnly[] = "自动启动仅支持终端安装";
inline constexpr char kUpdateUnavailable[] = "此版本暂不支持客户端自动更新";

// Which release an update command installs and how.
struct UpdateSelection {
  bool terminal = false;
  bool start_after_install = false;
  // None: the download picks the current release.
  std::optional<std::string> version;
  bool preview = false;
};

// What the dispatcher needs of subsystems outside the engine.
class DispatchServices {
 public:
  virtual ~DispatchServices() = default;
  // Downloads and installs the current geodata; takes the engine lock
  // itself.
  virtual boost::asio::awaitable<core::Result<void>> download_geodata(
      SharedEngine engine, std::optional<core::WatchedFlagReceiver> cancel);
  // Installs the geodata of `path`; the engine lock is held.
  virtual boost::asio::awaitable<core::Result<void>> install_geodata(Engine& engine,
                                                                     std::filesystem::path path);
  // One page of a profile's YAML source, as its JSON reply; takes the engine
  // lock itself.
  virtual boost::asio::awaitable<core::Result<core::JsonValue>> subscription_source(
      SharedEngine engine, core::SourceRequest request,
      std::optional<core::WatchedFlagReceiver> cancel);
  // The three update installs after their own checks: {"installer",
  // "shutdown"}; takes the engine lock itself.
  virtual boost::asio::awaitable<core::Result<core::JsonValue>> install_update(
      SharedEngine engine, std::optional<core::WatchedFlagReceiver> cancel,
      UpdateSelection selection);
  // The last step of a terminal installation; the engine lock is held.
  virtual boost::asio::awaitable<core::Result<void>> commit_terminal_update(
      Engine& engine, std::filesystem::path directory);
  // One desktop notification, checked and limited to 30 s.
  virtual boost::asio::awaitable<core::Result<void>> send_notification(std::string title,
                                                                       std::string message);
  // Start at login. Blocking: called on the blocking pool.
  virtual core::Result<bool> autostart_enabled();
  virtual core::Result<void> write_autostart_entry(bool enabled);
};

// The protection gate of one command against `settings`: the protection
// lock ("请先关闭 Claude 保护；保护期间锁定网络修改和更新") where the command
// changes what protection locks; for "settings" and "config-set" only when
// the change itself touches it.
core::Result<void> command_lock_error(const core::control::Command& command,
                                      const core::Settings& settings);

// The three classes of the frame.
bool runs_without_engine_lock(const core::control::Command& command);
bool bumps_engine_revision(const core::control::Command& command);

// The core started unless it runs; refused while protection is on. The
// engine lock is held.
boost::asio::awaitable<core::Result<void>> ensure_core_started(Engine& engine);

// True without `expected`, else whether it equals the JSON form of the
// engine's settings (objects by key, numbers by value).
bool settings_match_expected(const std::optional<core::JsonValue>& expected,
                             const core::Settings& settings);
// Structural JSON equality: object key order does not matter and numbers
// compare by value (1 equals 1.0).
bool json_equal(const core::JsonValue& a, const core::JsonValue& b);

// One edit of profile `id`'s custom rules applied to its current rule set
// (a fresh one when the settings hold none) and saved. The engine lock is
// held.
boost::asio::awaitable<core::Result<void>> apply_rule_change(
    Engine& engine, std::string id, const core::RuleDocumentSource& profile,
    core::control::RuleChange change);

// Runs `command` on `engine` in the frame above.
boost::asio::awaitable<core::Result<DispatchResult>> dispatch_command(
    SharedEngine engine, core::control::Command command, core::control::Owner owner,
    std::optional<core::WatchedFlagReceiver> cancel, std::shared_ptr<DispatchServices> services);

// The server's dispatcher on `dispatch_command`.
class CommandDispatcher : public ControlDispatcher {
 public:
  explicit CommandDispatcher(
      std::shared_ptr<DispatchServices> services = std::make_shared<DispatchServices>());
  boost::asio::awaitable<core::Result<DispatchResult>> dispatch(
      core::control::Command command, SharedEngine engine, core::control::Owner owner,
      std::optional<core::WatchedFlagReceiver> cancel) override;

 private:
  std::shared_ptr<DispatchServices> services_;
};

}  // namespace vantrell::runtime
