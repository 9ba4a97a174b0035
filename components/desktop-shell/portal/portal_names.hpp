#pragma once

// Where the XDG desktop portal lives on the session bus: every portal
// interface the program uses (Settings, FileChooser) is served there.

namespace vantrell::shell {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

}  // namespace vantrell::shell
