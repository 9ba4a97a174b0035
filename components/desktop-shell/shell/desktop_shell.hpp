#pragma once

// What the desktop host calls of the desktop integration, as one interface
// so that the host's tests can put FakeDesktopShell (tests/double) in its
// place. GlibDesktopShell is the real one: one GLib thread of its own for the
// portal and the file chooser, the program's notification sender and tray
// bridge, and the tray's own threads.
//
// Threads: every sink is called on a GLib or tray thread and must only post
// to the host's loop. Destroy the shell before the io_context whose
// coroutines await it.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-runtime/platform/glib_thread.hpp"
#include "client-runtime/platform/notifications.hpp"
#include "client-runtime/platform/session_bus.hpp"
#include "desktop-shell/portal/color_scheme.hpp"
#include "desktop-shell/portal/file_chooser.hpp"
#include "desktop-shell/tray/tray_bridge.hpp"
#include "desktop-shell/tray/tray_startup.hpp"

namespace vantrell::shell {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Tray start-up (returns at once); poll the handle for the TrayEvent.
  virtual TrayHandle start_tray(TrayOptions options) = 0;
  // Where tray clicks go (TrayCommand); commands clicked earlier are handed
  // over now.
  virtual void set_tray_command_sink(TrayCommandSink sink) = 0;
  // Follows the desktop's dark preference until the shell goes or the watch
  // is stopped; a second call replaces the first watch.
  virtual void watch_color_scheme(DarkSink sink) = 0;
  virtual void stop_color_scheme_watch() = 0;
  // One file chooser; the task ends with the event file_chooser_result.
  virtual boost::asio::awaitable<FileChooserResult> choose_file(FileChooserRequest request) = 0;
  // One desktop notification (content check, 30 s limit).
  virtual boost::asio::awaitable<core::Result<void>> notify(std::string title,
                                                            std::string message) = 0;
};

struct ShellOptions {
  runtime::BusAddress bus;  // none: the user's session bus
  std::chrono::milliseconds color_scheme_retry{30'000};
  std::chrono::milliseconds chooser_limit{600'000};
  std::chrono::milliseconds notification_limit{30'000};
  TrayBridge* bridge = nullptr;  // none: the program's bridge
};

class GlibDesktopShell final : public DesktopShell {
 public:
  explicit GlibDesktopShell(ShellOptions options = {});
  ~GlibDesktopShell() override;

  TrayHandle start_tray(TrayOptions options) override;
  void set_tray_command_sink(TrayCommandSink sink) override;
  void watch_color_scheme(DarkSink sink) override;
  void stop_color_scheme_watch() override;
  boost::asio::awaitable<FileChooserResult> choose_file(FileChooserRequest request) override;
  boost::asio::awaitable<core::Result<void>> notify(std::string title,
                                                    std::string message) override;

 private:
  TrayBridge& bridge() const;

  ShellOptions options_;
  runtime::GlibThread thread_;
  std::unique_ptr<runtime::NotificationSender> own_sender_;  // for an explicit bus
  std::unique_ptr<ColorSchemeWatcher> watcher_;
};

}  // namespace vantrell::shell
