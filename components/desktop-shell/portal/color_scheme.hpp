#pragma once

// Follows the desktop's light or dark preference through the XDG desktop
// portal (org.freedesktop.portal.Settings, namespace
// "org.freedesktop.appearance", key "color-scheme") on the session bus, on
// the shell's GLib thread. Every reading and every matching SettingChanged
// signal reaches the sink as one dark flag (1 is dark; 0, 2 and any other
// unsigned number light; other value types nothing). A run that fails or
// whose bus connection closes is followed by a new run (a new connection, a
// new subscription, a new ReadAll) after the retry pause, silently, for as
// long as the watcher lives.

#include <chrono>
#include <functional>
#include <memory>

#include "client-runtime/platform/glib_thread.hpp"
#include "client-runtime/platform/session_bus.hpp"

namespace vantrell::shell {

struct ColorSchemeOptions {
  runtime::BusAddress bus;  // none: the user's session bus
  std::chrono::milliseconds retry_pause{30'000};
};

// Receives `dark` on the GLib thread; it must not block (the host posts the
// event system_dark_changed {dark} to its loop).
using DarkSink = std::function<void(bool dark)>;

class ColorSchemeWatcher {
 public:
  // The first run starts at once.
  ColorSchemeWatcher(const runtime::GlibThread& thread, DarkSink sink,
                     ColorSchemeOptions options = {});
  // Stops watching; the sink is not called after this returns.
  ~ColorSchemeWatcher();
  ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
  ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

  struct State;

 private:
  const runtime::GlibThread& thread_;
  std::shared_ptr<State> state_;
};

// The dark flag of a colour-scheme value: none unless it holds an unsigned
// 32-bit number.
std::optional<bool> dark_from_color_scheme(GVariant* value);

}  // namespace vantrell::shell
