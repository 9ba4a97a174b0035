#pragma once

// The tray thread: our own StatusNotifierItem ("org.kde.StatusNotifierItem"
// at /StatusNotifierItem) with its menu ("com.canonical.dbusmenu" at
// /MenuBar) on a session-bus connection of its own, registered with the
// StatusNotifierWatcher. It runs a GLib main loop on its own context, applies
// the newest published TrayState every 100 ms and turns clicks into
// TrayCommands through the bridge. The icon exists exactly as long as the
// thread: it ends on a stop request, when the host closes the state channel,
// or when nobody takes its ready message.

#include <memory>

#include "client-core/i18n/language.hpp"
#include "client-runtime/platform/session_bus.hpp"
#include "desktop-shell/tray/tray_bridge.hpp"
#include "desktop-shell/tray/tray_link.hpp"

namespace vantrell::shell {

inline constexpr char kItemPath[] = "/StatusNotifierItem";
inline constexpr char kMenuPath[] = "/MenuBar";

struct TrayThreadLinks {
  std::shared_ptr<TrayAttempt> attempt;
  std::shared_ptr<TrayStateChannel> state;
  core::Language language = core::Language::chinese;
  runtime::BusAddress bus;
  TrayBridge* bridge = nullptr;
};

// The body of one tray thread.
void run_tray_thread(TrayThreadLinks links);

// How many tray threads run now in this process.
int live_tray_threads();

}  // namespace vantrell::shell
