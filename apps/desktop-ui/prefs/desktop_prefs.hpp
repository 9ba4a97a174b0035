#pragma once

// Desktop preferences the UI follows without asking the host: the desktop's
// reduced-motion setting (read by a short-lived probe thread from KDE's or
// GNOME's settings), the colour scheme at the first frame, the names of the
// language choices, and the window's own minimize request.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>

#include "client-core/i18n/language.hpp"
#include "client-ui/window/main_window.hpp"
#include "desktop-ui/link/ui_channel.hpp"
#include "desktop-ui/prefs/colour_scheme.hpp"

namespace vantrell::ui {

enum class ReduceMotion { off, on, undetermined };

// Starts the probe on its own thread unless one is running.
void start_animation_probe(const MainWindowWeak& window);
// The probe itself: the KDE animation factor when XDG_CURRENT_DESKTOP names
// KDE, otherwise GNOME's enable-animations.
ReduceMotion probe_reduce_motion();
// Runs a program with no input, for at most one second; its trimmed standard
// output when it exits with status 0 and prints valid UTF-8.
std::optional<std::string> run_probe_command(const std::string& program,
                                             const std::vector<std::string>& arguments);
void apply_reduce_motion(const MainWindowWeak& window, ReduceMotion result);

// Sets LanguageOptions' choices and installs the language and country name
// handlers (the country names follow AppState.language_setting).
void install_language_model(MainWindow& window, MainWindowWeak weak);
QString language_name(const QString& code);
// A country label in the display language of `window` (the label unchanged
// once the window is gone, as for Chinese).
QString country_name(const MainWindowWeak& window, const QString& code);
void install_minimize_handler(MainWindow& window, MainWindowWeak weak);
void on_minimize_request(const MainWindowWeak& window);

// The display language resolved from AppState.language_setting.
core::Language current_language(MainWindow& window);

// At the first redraw: the desktop's colour scheme, when it is known, with
// animations paused for 16 ms around the change.
void first_frame_colour_step(MainWindow& window);
// Applies a desktop colour scheme: animations pause for 16 ms (a pause that
// is already running is extended), and while AppState.appearance_mode
// follows the system (2), AppState's and Theme's system_dark take `dark`.
void apply_desktop_colour_scheme(MainWindow& window, bool dark);
// Reads the desktop's colour scheme from the portal on `bus` and follows its
// changes: each new scheme is applied to the window and reported to the host
// in a WindowMetrics. The watcher lives as long as the returned object.
std::unique_ptr<PortalColourScheme> watch_desktop_colour_scheme(QDBusConnection bus,
                                                                MainWindowWeak window,
                                                                UiSender sender);

}  // namespace vantrell::ui
