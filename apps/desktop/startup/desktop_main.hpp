#pragma once

// The entry of `vantrell`: the helper modes first, then the desktop
// instance: allocator tuning, the data directory, one instance per data
// directory (a second start asks the first to show its window and ends), the
// window state, and the desktop host until the user quits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::desktop {

inline constexpr char kDesktopLockFile[] = "desktop.lock";
inline constexpr std::chrono::seconds kUpdateLockPatience{30};
inline constexpr std::chrono::milliseconds kUpdateLockRetry{100};

// True when an argument (the program name included) is exactly `flag`.
bool has_flag(const std::vector<std::string>& args, std::string_view flag);

// Sets the allocator's mmap threshold, trim threshold, mmap maximum and top
// pad, each unless the user set it through its MALLOC_*_ variable or the
// matching glibc.malloc tunable.
void tune_malloc();

// Under WSL with DISPLAY set, drops WAYLAND_DISPLAY and WAYLAND_SOCKET so
// that the UI process uses X11.
void fix_wsl_display();

// Takes the exclusive lock on the open lock file. Without `keep_trying` one
// attempt; with it, attempts every 100 ms until 30 s after the first.
// `sleep` and `now` are seams for the tests.
bool lock_desktop_instance(int fd, bool keep_trying,
                           const std::function<std::chrono::steady_clock::time_point()>& now =
                               std::chrono::steady_clock::now,
                           const std::function<void(std::chrono::milliseconds)>& sleep = nullptr);

// The whole program; the process exit status.
int desktop_main(const std::vector<std::string>& args);

}  // namespace vantrell::desktop
